// Refusals: credentials, other players' matches, moves the board does not allow, hostile
// texts and bodies. Each is refused, relays nothing and stores nothing.
#include <string>
#include <vector>

#include "ServiceHarness.h"
#include "game/rules/Dormakel.h"
#include "server/Crypto.h"

namespace api_test {
namespace {

using game::Dormakel;

// Compared with Reply::status(), not with Reply::http. The refusals that check both expect the
// same number in each, such as 401 and 401, while a success is recognised by this 6.
constexpr int kOk = 6;

// The path is a std::string because the reset route is put together from the configuration at run
// time. The body counts for POST entries; Call leaves it out for GET.
struct Endpoint {
    const char* method;
    std::string path;
    Fields body;
};

// The bodies are filled in so that a request let through by mistake would leave something the
// tests look for: register would store the given address, update-profile would rename the player
// to Intruder. A route added here comes under both credential tests, and the 36 log lines expected
// by the first one are 12 entries times 3 credentials, so that number has to grow with the list.
std::vector<Endpoint> AllEndpoints(const ServiceHarness& h, const std::string& email) {
    return {
        {"POST", "/api/login", {{"emailAddress", email}, {"password", "password1"}}},
        {"POST", "/api/guest-login", {{"u", "0"}}},
        {"POST",
         "/api/register",
         {{"username", "Intruder"},
          {"emailAddress", email},
          {"password", "password1"},
          {"gpn", ""},
          {"gak", ""}}},
        {"POST", "/api/" + h.config.reset_path, {{h.config.reset_field, email}}},
        {"GET", "/api/get-user-info", {}},
        {"POST", "/api/update-profile", {{"avatar_id", "dk9"}, {"username", "Intruder"}}},
        {"GET", "/api/delete-account", {}},
        {"GET", "/api/leaderboards", {}},
        {"GET", "/api/auto-match", {}},
        {"POST", "/api/create-private-game", {{"a", "pg"}}},
        {"POST", "/api/join-private-game", {{"game_code", "1234"}}},
        {"POST", "/api/send-game-msg", {{"msg_type", "end_waiting_session"}, {"msg_content", "x"}}},
    };
}

// The method is wrapped in a std::string because == between two char pointers would compare
// addresses instead of text.
Reply Call(ServiceHarness& h, const Endpoint& e, const Player* who, const Credentials& c) {
    return std::string(e.method) == "POST" ? h.Post(e.path, e.body, who, c) : h.Get(e.path, who, c);
}

using SecurityTest = ServiceTest;

// Sends every endpoint three times on behalf of a registered player, so that the API key is the
// thing at fault and a valid account does not make up for it.
TEST_F(SecurityTest, EveryEndpointWantsTheApiKey) {
    const Player p = h.Register("KeyHolder");
    const std::string email = "intruder@example.org";
    Credentials missing;
    missing.send_api_key = false;
    Credentials wrong;
    wrong.api_key = server::crypto::RandomHex(16);
    Credentials cut;
    // The first 31 characters of the right key: a comparison that stopped at the end of the
    // shorter text would accept it.
    cut.api_key = h.config.api_key.substr(0, 31);
    for (const Endpoint& e : AllEndpoints(h, email)) {
        for (const Credentials* c : {&missing, &wrong, &cut}) {
            SCOPED_TRACE(e.path);
            const Reply r = Call(h, e, &p, *c);
            EXPECT_EQ(r.http, 401);
            EXPECT_EQ(r.status(), 401);
        }
    }
    // The login, register and reset entries all carry this one address, so a single lookup and a
    // single outbox show whether any of them took effect.
    EXPECT_FALSE(h.store->FindUserByEmail(email));
    EXPECT_TRUE(h.store->Outbox(email).empty());
    EXPECT_EQ(h.store->FindUserById(p.id)->username, "KeyHolder");
    EXPECT_EQ(h.publisher.Count(), 0u);
    // At least one line for each of the 12 endpoints times 3 credentials.
    EXPECT_GE(h.log.CountContaining("wrong or missing API key"), 36u);
}

// Each row spoils the user id, the access token or both, and still sends the API key, so the 401
// has to come from the check of the player. With 8 endpoints left after the skips and 8 rows, 64
// requests are refused.
TEST_F(SecurityTest, UserBoundEndpointsWantTheRightPlayersToken) {
    const Player p = h.Register("Holder01");
    const Player other = h.Register("Other001");
    const std::string forged = server::crypto::RandomHex(32);
    struct Case {
        const char* what;
        Credentials c;
    };
    // A token counts only with its prefix and only together with the id it was issued for. The two
    // rows with another player's data each pair a genuine id with a genuine token, so checking the
    // two separately would accept them. The "OR 1=1" row begins with the right id and would pass
    // if the number were read up to the first non-digit.
    const std::vector<Case> cases = {
        {"no user headers", {std::nullopt, std::string(""), std::string(""), true}},
        {"unknown token", {std::nullopt, p.id, h.config.token_prefix + forged, true}},
        {"token without prefix", {std::nullopt, p.id, p.token, true}},
        {"wrong prefix", {std::nullopt, p.id, "ZZZZZZZZ" + p.token, true}},
        {"another player's token", {std::nullopt, p.id, h.Access(other), true}},
        {"another player's id", {std::nullopt, other.id, h.Access(p), true}},
        {"id that is not a number", {std::nullopt, p.id + " OR 1=1", h.Access(p), true}},
        {"upper-case token",
         {std::nullopt, p.id, h.config.token_prefix + std::string(64, 'A'), true}},
    };
    for (const Endpoint& e : AllEndpoints(h, "x@example.org")) {
        // These routes work without a logged-in player, so bad user headers are no reason to
        // refuse them. Searching for "login" covers both /api/login and /api/guest-login. A new
        // route that needs no player has to be skipped here as well.
        if (e.path.find("login") != std::string::npos || e.path == "/api/register" ||
            e.path == "/api/" + h.config.reset_path) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(e.path + ": " + c.what);
            const Reply r = Call(h, e, &p, c.c);
            EXPECT_EQ(r.http, 401);
            EXPECT_FALSE(r.body.contains("user_data"));
        }
    }
    EXPECT_TRUE(h.store->FindUserById(p.id));
    EXPECT_EQ(h.store->FindUserById(p.id)->username, "Holder01");
    // The row with another player's id names this account, so an accepted update-profile would
    // have renamed it rather than the sender's.
    EXPECT_EQ(h.store->FindUserById(other.id)->username, "Other001");
    EXPECT_EQ(h.publisher.Count(), 0u);
}

TEST_F(SecurityTest, TheRelayRefusesWhatTheBoardAndSessionDoNotAllow) {
    const Match m = StartAutoMatch(h, "GoatGuard", "TigerGuard");
    const Player stranger = h.Register("Stranger1");
    // One goat on the board, so the tigers' turn has pieces to misuse.
    ASSERT_EQ(
        SendGameMsg(h, m.goats, "chal", ChalContent(h, m.goats, m.tigers, m.session, 1, "ZHZ"))
            .status(),
        kOk);
    const std::string moverAuth = h.Auth(m.tigers);
    // Builds a move message: auth, move code, opponent, session, "2" and the board as 25
    // characters, where A is the first and Y the last. The tigers stand on A, E, U and Y, and the
    // g at index 7 is the goat that ZHZ put on H. The board text stays the same whatever the code
    // says.
    auto chal = [&](const std::string& auth, const std::string& code, const std::string& session) {
        return auth + "##" + code + "##" + m.goats.id + "##" + session +
               "##2##txxxtxxgxxxxxxxxxxxxtxxxt";
    };
    struct Case {
        const char* what;
        const Player* sender;
        std::string type;
        std::string content;
        int status;
    };
    // In this auth and the two below, one part of id##key##token is wrong. The sender handed to
    // SendGameMsg is still the tigers' player, so what is tested is the copy of the credentials
    // inside the message.
    const std::string wrongKeyAuth =
        m.tigers.id + "##" + server::crypto::RandomHex(16) + "##" + h.Access(m.tigers);
    const std::string otherTokenAuth =
        m.tigers.id + "##" + h.config.api_key + "##" + h.Access(m.goats);
    const std::string otherIdAuth =
        m.goats.id + "##" + h.config.api_key + "##" + h.Access(m.tigers);
    // The status tells which check failed: 401 for the credentials in the message, 403 for a valid
    // player who is not in this match, 404 for the session, 409 for the turn or the state of the
    // match, 422 for a move code the rules refuse, 400 for a wrong field count or an unknown type.
    // Closing a live match gives 409 to a stranger and to a player alike. In "A[Z" the bracket is
    // the character right after Z in ASCII.
    const std::vector<Case> cases = {
        {"content auth with a wrong API key", &m.tigers, "chal",
         chal(wrongKeyAuth, "ABZ", m.session), 401},
        {"content auth with the opponent's token", &m.tigers, "chal",
         chal(otherTokenAuth, "ABZ", m.session), 401},
        {"content auth naming the opponent", &m.tigers, "chal", chal(otherIdAuth, "ABZ", m.session),
         401},
        {"a stranger's move", &stranger, "chal",
         h.Auth(stranger) + "##ABZ##" + m.goats.id + "##" + m.session + "##2##x", 403},
        {"unknown session", &m.tigers, "chal", chal(moverAuth, "ABZ", "f00d"), 404},
        {"goats out of turn", &m.goats, "chal",
         h.Auth(m.goats) + "##ZBZ##" + m.tigers.id + "##" + m.session + "##1##x", 409},
        {"tiger steps off the lines", &m.tigers, "chal", chal(moverAuth, "ALZ", m.session), 422},
        {"tiger jumps over nothing", &m.tigers, "chal", chal(moverAuth, "ACB", m.session), 422},
        {"tiger onto a goat", &m.tigers, "chal", chal(moverAuth, "EHZ", m.session), 422},
        {"tiger moves the goat", &m.tigers, "chal", chal(moverAuth, "HIZ", m.session), 422},
        {"tiger places a piece", &m.tigers, "chal", chal(moverAuth, "ZBZ", m.session), 422},
        {"ZZZ", &m.tigers, "chal", chal(moverAuth, "ZZZ", m.session), 422},
        {"A", &m.tigers, "chal", chal(moverAuth, "A", m.session), 422},
        {"four letters", &m.tigers, "chal", chal(moverAuth, "ABZZ", m.session), 422},
        {"letters past Y", &m.tigers, "chal", chal(moverAuth, "A[Z", m.session), 422},
        {"lower case", &m.tigers, "chal", chal(moverAuth, "aBZ", m.session), 422},
        {"missing fields", &m.tigers, "chal", moverAuth + "##ABZ##" + m.session, 400},
        {"extra fields", &m.tigers, "chal", chal(moverAuth, "ABZ", m.session) + "##more", 400},
        {"unknown message type", &m.tigers, "move", chal(moverAuth, "ABZ", m.session), 400},
        {"stranger's emoji", &stranger, "emoji",
         h.Auth(stranger) + "##1#hi##" + m.goats.id + "##" + m.session, 403},
        {"stranger's surrender", &stranger, "surrender",
         h.Auth(stranger) + "##-##" + m.goats.id + "##" + m.session, 403},
        {"stranger's report", &stranger, "game_over",
         h.Auth(stranger) + "##WON_1##" + m.goats.id + "##" + m.session, 403},
        {"surrender with another's token", &m.tigers, "surrender",
         otherTokenAuth + "##-##" + m.goats.id + "##" + m.session, 401},
        {"stranger closes the match", &stranger, "end_waiting_session",
         h.Auth(stranger) + "##" + m.session, 409},
        {"player closes a live match", &m.goats, "end_waiting_session",
         h.Auth(m.goats) + "##" + m.session, 409},
    };
    // Taken after the first goat is placed, because every row is compared with this state. The
    // rows share one match, so a refusal that changed anything would also upset the rows after it.
    const auto before = h.store->FindSession(m.session);
    ASSERT_TRUE(before);
    // Drops what the start of the match and the goat's move have published, so that the count in
    // the loop can be compared with 0.
    h.publisher.Clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log keeps growing through the test, so each row measures its own increase.
        const size_t refusals = h.log.CountContaining("refused");
        const Reply r = SendGameMsg(h, *c.sender, c.type, c.content);
        EXPECT_EQ(r.status(), c.status) << r.text;
        EXPECT_EQ(h.publisher.Count(), 0u) << "nothing may be relayed";
        const auto now = h.store->FindSession(m.session);
        // ASSERT leaves the test at once, which keeps the lines below from dereferencing an empty
        // result.
        ASSERT_TRUE(now);
        EXPECT_EQ(now->board, before->board);
        EXPECT_EQ(now->turn, before->turn);
        EXPECT_EQ(now->state, before->state);
        // A refused message must not pass for a move in the stored time either.
        EXPECT_EQ(now->last_move_at, before->last_move_at);
        EXPECT_EQ(h.log.CountContaining("refused"), refusals + 1) << "one log line per refusal";
    }
    EXPECT_EQ(h.store->FindUserById(m.tigers.id)->score, 0);
    // The legal move still goes through afterwards.
    EXPECT_EQ(SendGameMsg(h, m.tigers, "chal", chal(moverAuth, "ABZ", m.session)).status(), kOk);
    // The topic is that of the opponent, who has to hear of the move. One message since the Clear
    // above means that none of the refused moves was delivered late.
    EXPECT_EQ(h.publisher.On("dk_" + m.goats.id + "/chal").size(), 1u);
}

// Quotes, semicolons and comment dashes are ordinary characters in a name, so they must come back
// unchanged from the reply, the store and a later login, and must not touch another account.
TEST_F(SecurityTest, SqlMetacharactersAreStoredVerbatim) {
    const Player bystander = h.Register("Bystander");
    const std::string name = "Bob');--";
    const std::string email = "x'); DELETE FROM users;--@example.org";
    const std::string quiet = "o'hara\"--@example.org";
    // The account is made with a plain Post, so the test itself hands the password, and below the
    // token, to the log scan in TearDown.
    h.AddSecret("password1");
    Reply r = h.Post("/api/register", {{"username", name},
                                       {"emailAddress", quiet},
                                       {"password", "password1"},
                                       {"gpn", "' OR '1'='1"},
                                       {"gak", "' OR '1'='1"}});
    ASSERT_EQ(r.status(), kOk) << r.text;
    // The token has to be read before r is reused for the next request.
    h.AddSecret(r.body["user_data"]["api_access_token"]);
    EXPECT_EQ(r.body["user_data"]["username"], name);
    EXPECT_EQ(r.body["user_data"]["email"], quiet);
    // Blanks are not allowed in addresses, whatever else they hold.
    r = h.Post("/api/register", {{"username", "Dropper"},
                                 {"emailAddress", email},
                                 {"password", "password1"},
                                 {"gpn", ""},
                                 {"gak", ""}});
    EXPECT_EQ(r.status(), 400);

    const auto stored = h.store->FindUserByEmail(quiet);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->username, name);
    const Reply login = h.Post("/api/login", {{"emailAddress", quiet}, {"password", "password1"}});
    ASSERT_EQ(login.status(), kOk);
    h.AddSecret(login.body["user_data"]["api_access_token"]);
    // The exact status is left open; what matters is that a condition that is true for every row
    // does not log anyone in.
    EXPECT_NE(h.Post("/api/login", {{"emailAddress", "' OR '1'='1"}, {"password", "' OR '1'='1"}})
                  .status(),
              kOk);
    // Everyone else is as they were.
    const auto other = h.store->FindUserById(bystander.id);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->username, "Bystander");
    EXPECT_EQ(h.Get("/api/get-user-info", &bystander).status(), kOk);
}

TEST_F(SecurityTest, OversizedAndMalformedBodiesAreRefused) {
    const std::string email = "big@example.org";
    // The padding alone is 71,680 bytes against a limit of 65,536. The real fields come first, so
    // a server that cut the body at the limit and parsed the rest would find a complete
    // registration; the lookup below rules that out.
    const std::string big = "username=Abcdef&emailAddress=" + email +
                            "&password=password1&pad=" + std::string(70 * 1024, 'a');
    const Reply tooBig = h.PostRaw("/api/register", big);
    EXPECT_EQ(tooBig.http, 413);
    EXPECT_FALSE(h.store->FindUserByEmail(email));
    EXPECT_EQ(h.log.CountContaining("body over 64 KiB"), 1u);

    // Four ways to break an escape: two characters that are not hex digits, one digit before the
    // field ends, a percent sign at the very end, and a bad first digit. All four name the same
    // address once decoded, so one lookup serves them all, and a single broken field is enough to
    // refuse the whole body.
    const std::vector<std::string> bodies = {
        "username=Abcdef&emailAddress=" + email + "&password=pass%ZZword",
        "username=Abc%4&emailAddress=" + email + "&password=password1",
        "username=Abcdef&emailAddress=" + email + "&password=password1%",
        "username=Abcdef&emailAddress=big%40example.org&password=%G0password",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const size_t lines = h.log.CountContaining("malformed percent-encoding");
        const Reply r = h.PostRaw("/api/register", body);
        EXPECT_EQ(r.http, 400);
        EXPECT_EQ(h.log.CountContaining("malformed percent-encoding"), lines + 1);
        EXPECT_FALSE(h.store->FindUserByEmail(email));
    }
    // The same fields, well encoded, are taken.
    h.AddSecret("pass word+%");
    // In a form body a plus sign stands for a blank, %2B for a plus and %25 for a percent sign, so
    // the password arrives as "pass word+%". The login below sends that text through Post and
    // succeeds only if both decode alike.
    const Reply ok = h.PostRaw(
        "/api/register",
        "username=Abcdef&emailAddress=big%40example.org&password=pass+word%2B%25&gpn=&gak=");
    ASSERT_EQ(ok.status(), kOk);
    h.AddSecret(ok.body["user_data"]["api_access_token"]);
    EXPECT_EQ(h.Post("/api/login", {{"emailAddress", email}, {"password", "pass word+%"}}).status(),
              kOk);
    EXPECT_EQ(h.Get("/api/no-such-endpoint").http, 404);
}

// One check for every route: a form text that is not UTF-8 (here an emoji cut short by a stray
// byte) is refused with 400 before anything is stored or relayed, never a 500.
TEST_F(SecurityTest, TextsThatAreNotUtf8AreRefusedOnEveryRoute) {
    const Match m = StartAutoMatch(h, "Utf8Goats", "Utf8Tiger");
    // The escapes themselves are well formed, so the refusal has to come from looking at the
    // decoded bytes and not from the percent-encoding check.
    const std::string bad = "%F0%9F%98%80%FF";  // a grinning face, then a byte no UTF-8 has
    struct Case {
        const char* route;
        std::string body;
        const Player* who;
    };
    // Kept in a named variable because the table holds a bare pointer into it through c_str(); a
    // temporary would be gone before the loop runs.
    const std::string reset = "/api/" + h.config.reset_path;
    // The bad text goes into a different place in each row, in the last one into the name of a
    // field. In the emoji row only the auth passes through Encode: encoding the bad part again
    // would turn each % into %25 and the server would see harmless ASCII. %23%23 is the ##
    // separator.
    const Case cases[] = {
        {"/api/login", "emailAddress=a" + bad + "%40b.org&password=pw-pw-pw-1", nullptr},
        {"/api/guest-login", "u=" + bad, nullptr},
        {"/api/register",
         "username=Name" + bad + "&emailAddress=n%40b.org&password=pw-pw-pw-1&gpn=&gak=", nullptr},
        {reset.c_str(), h.config.reset_field + "=r" + bad + "%40b.org", nullptr},
        {"/api/update-profile", "avatar_id=dk3&username=Name" + bad, &m.goats},
        {"/api/create-private-game", "a=" + bad, &m.goats},
        {"/api/join-private-game", "game_code=12" + bad, &m.goats},
        {"/api/send-game-msg",
         "msg_type=emoji&msg_content=" + engine::form::Encode(h.Auth(m.goats)) + "%23%231%23" +
             bad + "%23%23" + m.tigers.id + "%23%23" + m.session,
         &m.goats},
        {"/api/send-game-msg", "msg_type=chal" + bad + "&msg_content=x", &m.goats},
        {"/api/send-game-msg", "msg" + bad + "=1", &m.goats},
    };
    h.publisher.Clear();
    for (const Case& c : cases) {
        // Forty characters are enough to tell the rows apart without printing whole messages.
        SCOPED_TRACE(std::string(c.route) + " " + c.body.substr(0, 40));
        const Reply r = h.PostRaw(c.route, c.body, c.who);
        EXPECT_EQ(r.http, 400) << r.text;
        EXPECT_EQ(r.status(), 400) << r.text;
    }
    EXPECT_EQ(h.publisher.Count(), 0u);
    EXPECT_FALSE(h.store->FindUserByEmail("n@b.org"));
    EXPECT_EQ(h.store->FindUserById(m.goats.id)->username, m.goats.name);
}

TEST_F(SecurityTest, PasswordsAreStoredAsArgon2idOnly) {
    const Player p = h.Register("Hashed01");
    const auto stored = h.store->FindUserById(p.id);
    ASSERT_TRUE(stored);
    // rfind with position 0 can match at the start only, so this is a test for a prefix.
    EXPECT_EQ(stored->password_hash.rfind("$argon2id$", 0), 0u) << stored->password_hash;
    // The cost is part of the stored text: 19,456 KiB of memory and 2 passes. Changing the hashing
    // parameters means changing this line too.
    EXPECT_NE(stored->password_hash.find("m=19456,t=2"), std::string::npos)
        << stored->password_hash;
    EXPECT_EQ(stored->password_hash.find(p.password), std::string::npos);
    EXPECT_TRUE(server::crypto::VerifyPassword(stored->password_hash, p.password));
    EXPECT_FALSE(server::crypto::VerifyPassword(stored->password_hash, p.password + "!"));
    // Tokens are kept as digests: the one the player holds is not in the store.
    EXPECT_FALSE(h.store->UserForToken(p.token));
    // The lookup takes a digest, so a caller has to hash the token first, without the configured
    // prefix.
    EXPECT_EQ(h.store->UserForToken(server::crypto::TokenDigest(p.token)), p.id);
}

// Seven requests are refused in different ways, each carrying something secret or close to it. The
// count at the end proves that each was logged, and TearDown then searches those lines.
TEST_F(SecurityTest, RefusalsAreLoggedWithoutTheSecretsTheyCarried) {
    const Player p = h.Register("Careful1");
    const size_t before = h.log.CountContaining("refused");
    h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password + "-typo"}});
    // A mistyped password gives away most of the real one, so it is treated as a secret too.
    // Adding it after the request is early enough, since the scan runs at the end.
    h.AddSecret(p.password + "-typo");
    Credentials leaked;
    // One character is added to the right key, so a log line quoting what was sent would contain
    // the real key and be found by the scan. The x in the emoji message below works the same way.
    leaked.api_key = h.config.api_key + "0";
    h.Get("/api/get-user-info", &p, leaked);
    Credentials token;
    // Drops the first character and adds one at the end, which keeps the prefix and the length and
    // spoils the value.
    token.access = h.config.token_prefix + p.token.substr(1) + "0";
    h.Get("/api/get-user-info", &p, token);
    // The credentials are genuine here and the session is unknown, so logging the refused content
    // would expose a working key and token.
    SendGameMsg(h, p, "chal", h.Auth(p) + "##ABZ##1##nosession##1##x");
    SendGameMsg(h, p, "emoji",
                p.id + "##" + h.config.api_key + "x##" + h.Access(p) + "##1#a##1##s");
    h.PostRaw("/api/login", "emailAddress=" + p.email + "&password=" + p.password + "%Z");
    const std::string resetPath = "/api/" + h.config.reset_path;
    h.Post(resetPath, {{h.config.reset_field, "not an address"}});
    // The name of the reset route counts as a secret as well, so the log line for the refused
    // address must not show the path.
    h.AddSecret(h.config.reset_path);
    EXPECT_EQ(h.log.CountContaining("refused"), before + 7);
    // TearDown scans every line for the key, the prefix, the tokens and the passwords.
}

}  // namespace
}  // namespace api_test
