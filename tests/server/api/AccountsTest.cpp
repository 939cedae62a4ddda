// Accounts over HTTPS: registration, sign-in, guests and their upgrade, password resets, the
// player's record, profile changes, deletion and the leaderboards.
#include <algorithm>
#include <string>
#include <vector>

#include "ServiceHarness.h"
#include "game/protocol/MatchProtocol.h"
#include "game/rules/Dormakel.h"
#include "server/Crypto.h"

namespace api_test {
namespace {

// The status inside the JSON body that means success. It is separate from the HTTP code: a refused
// registration or login still answers HTTP 200 and tells the refusal by another status in the
// body.
constexpr int kOk = 6;

// An empty string passes as well, so callers check the length too.
bool IsLowerHex(const std::string& s) {
    return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The winner gets the points of a match the loser gives up once both sides played.
void WinBySurrender(ServiceHarness& h, const Player& winner, const Player& loser) {
    // The loser asks first and has to wait; the winner's request then finds that waiting player.
    // Nobody else may be waiting when this helper is called, or the loser would be paired at once.
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(h.Get("/api/auto-match", &loser).status(), game::Dormakel::WAIT);
    const Reply paired = h.Get("/api/auto-match", &winner);
    ASSERT_EQ(paired.status(), game::Dormakel::AUTOMATCHED);
    const std::string session = paired.body["session"];
    // The last character of the pairing message tells the side of the player who asked second: '1'
    // means goats. Match takes the goat player first, so the two are swapped when the winner has
    // the tigers.
    const bool winnerGoats = std::string(paired.body["msg"]).back() == '1';
    PlayOpening(h, Match{winnerGoats ? winner : loser, winnerGoats ? loser : winner, session});
    // The message is the sender's credentials, a "-" field, the opponent's id and the session,
    // joined by "##".
    const Reply quit =
        SendGameMsg(h, loser, "surrender", h.Auth(loser) + "##-##" + winner.id + "##" + session);
    ASSERT_EQ(quit.status(), kOk) << quit.text;
}

using AccountsTest = ServiceTest;

TEST_F(AccountsTest, RegistrationAnswersTheWholeUserRecord) {
    // The password contains characters with a meaning of their own in form encoding, so a step
    // that decodes it twice or not at all would store a different one. The empty gpn and gak say
    // that no guest is being upgraded.
    const Reply r = h.Post("/api/register", {{"username", "Tigress"},
                                             {"emailAddress", "tigress@example.org"},
                                             {"password", "stripes&+%=1"},
                                             {"gpn", ""},
                                             {"gak", ""}});
    h.AddSecret("stripes&+%=1");
    ASSERT_EQ(r.http, 200);
    ASSERT_EQ(r.status(), kOk) << r.text;
    EXPECT_TRUE(r.body["message"].is_string());
    const Json& u = r.body["user_data"];
    // An exact count, so a field added to the record by accident fails here as much as one that is
    // lost.
    ASSERT_EQ(u.size(), 9u);
    EXPECT_TRUE(u["user_id"].is_string());
    EXPECT_EQ(std::string(u["user_id"]).find_first_not_of("0123456789"), std::string::npos);
    const std::string token = u["api_access_token"];
    h.AddSecret(token);
    // 64 hex digits, which is 32 bytes written out; the broker password below has half of that.
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(IsLowerHex(token));
    EXPECT_EQ(u["email"], "tigress@example.org");
    EXPECT_EQ(u["username"], "Tigress");
    EXPECT_EQ(u["avatar_code"], "dk0");
    // The user record carries the score as text, while the rows of the leaderboards carry it as a
    // number.
    EXPECT_EQ(u["score"], "0");
    EXPECT_TRUE(u["status"].is_number_integer());
    EXPECT_EQ(u["guest"], false);
    const std::string brokerPassword = u["broker_password"];
    h.AddSecret(brokerPassword);
    EXPECT_EQ(brokerPassword.size(), 32u);
    EXPECT_TRUE(IsLowerHex(brokerPassword));

    // The password arrives as typed, form encoding and all: it signs in.
    const Reply login = h.Post(
        "/api/login", {{"emailAddress", "tigress@example.org"}, {"password", "stripes&+%=1"}});
    EXPECT_EQ(login.status(), kOk) << login.text;
}

TEST_F(AccountsTest, RegistrationRefusalsStoreNothing) {
    const Player taken = h.Register("Taken01");
    struct Case {
        const char* what;
        std::string name, email, password;
        int status;
    };
    // Each case breaks one rule and keeps the other values acceptable, so the status can be put
    // down to that rule. Names of 5 and 14 characters lie just outside the range of 6 to 13.
    // Malformed input gets 400, a taken address 409.
    const std::vector<Case> cases = {
        {"name of 5", "Abcde", "n5@example.org", "password1", 400},
        {"name of 14", "Abcdefghijklmn", "n14@example.org", "password1", 400},
        {"name with #", "Bob##dk1##2", "hash@example.org", "password1", 400},
        {"no e-mail", "Abcdef", "not-an-address", "password1", 400},
        {"password of 7", "Abcdef", "p7@example.org", "passwd7", 400},
        {"e-mail taken", "Abcdef", taken.email, "password1", 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.AddSecret(c.password);
        const Reply r = h.Post("/api/register", {{"username", c.name},
                                                 {"emailAddress", c.email},
                                                 {"password", c.password},
                                                 {"gpn", ""},
                                                 {"gak", ""}});
        EXPECT_EQ(r.http, 200);
        EXPECT_EQ(r.status(), c.status) << r.text;
        EXPECT_FALSE(std::string(r.body.value("message", "")).empty());
        EXPECT_FALSE(r.body.contains("user_data"));
        const auto stored = h.store->FindUserByEmail(c.email);
        // For the taken address the store must still hold the first account, with its id and name
        // untouched; for the others it must hold nothing.
        if (c.email == taken.email) {
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->id, taken.id);
            EXPECT_EQ(stored->username, "Taken01");
        } else {
            EXPECT_FALSE(stored);
        }
    }
}

TEST_F(AccountsTest, LoginIssuesAFreshTokenAndRefusesWithOneText) {
    const Player p = h.Register("Walker1");
    const Reply first = h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password}});
    const Reply second =
        h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password}});
    ASSERT_EQ(first.status(), kOk);
    ASSERT_EQ(second.status(), kOk);
    const std::string t1 = first.body["user_data"]["api_access_token"];
    const std::string t2 = second.body["user_data"]["api_access_token"];
    h.AddSecret(t1);
    h.AddSecret(t2);
    EXPECT_NE(t1, t2);
    EXPECT_NE(t1, p.token);
    // The second token is the one to try, because the second login has ended the session of the
    // first.
    Player again = p;
    again.token = t2;
    EXPECT_EQ(h.Get("/api/get-user-info", &again).status(), kOk);

    const Player guest = h.Guest();
    struct Case {
        const char* what;
        std::string email, password;
    };
    // An unknown address, a wrong password and malformed input all have to look the same from
    // outside, otherwise the answers would reveal which addresses have an account.
    const std::vector<Case> refusals = {
        {"unknown e-mail", "nobody@example.org", p.password},
        {"wrong password", p.email, p.password + "x"},
        {"empty password", p.email, ""},
        {"not an address", "nobody", p.password},
    };
    std::string text;
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        const Reply r = h.Post("/api/login", {{"emailAddress", c.email}, {"password", c.password}});
        EXPECT_EQ(r.http, 200);
        EXPECT_NE(r.status(), kOk);
        EXPECT_FALSE(r.body.contains("user_data"));
        // The first refusal sets the text that the later ones are compared with; the check after
        // the loop makes sure it was not an empty text they agreed on.
        if (text.empty()) text = r.body["message"];
        EXPECT_EQ(r.body["message"], text) << "refusals must not tell which part was wrong";
    }
    EXPECT_FALSE(text.empty());
}

// A sign-in by password ends the account's session on another device: that device is told on
// its topic at once, and every request it makes later is refused with a status of its own.
TEST_F(AccountsTest, ASignInElsewhereEndsTheEarlierSessionAndSaysSo) {
    const Player p = h.Register("Roamer1");
    // Forgets whatever the registration published, so the counts below start at zero: one message
    // after the second sign-in, two after the third.
    h.publisher.Clear();
    // Returns a copy of the player with the new token. The original p keeps its old token and so
    // plays the device that was signed out.
    const auto login = [&] {
        const Reply r = h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password}});
        EXPECT_EQ(r.status(), kOk) << r.text;
        Player signedIn = p;
        signedIn.token = r.body["user_data"]["api_access_token"];
        h.AddSecret(signedIn.token);
        return signedIn;
    };
    const Player second = login();
    const std::string topic = "dk_" + p.id + "/signed_out";
    const auto told = h.publisher.On(topic);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Body()["status"], game::protocol::kSignedInElsewhere);

    Player stranger = p;
    // Has the form of a real token, 64 lowercase hex digits, but was never issued. It must get the
    // plain 401, which shows that the special status is kept for sessions that did exist.
    stranger.token = std::string(64, 'a');
    struct Case {
        const char* what;
        const Player* who;
        int http;
        int status;
    };
    const Case cases[] = {
        {"the new session", &second, 200, kOk},
        {"the ended one", &p, 401, game::protocol::kSignedInElsewhere},
        {"a token never issued", &stranger, 401, 401},
    };
    for (const Case& c : cases) {
        const Reply info = h.Get("/api/get-user-info", c.who);
        EXPECT_EQ(info.http, c.http) << c.what;
        EXPECT_EQ(info.status(), c.status) << c.what << ": " << info.text;
        // A second route, to show that the refusal does not depend on the request. For the live
        // session the outcome of this message is not checked.
        const Reply sent =
            h.Post("/api/send-game-msg", {{"msg_type", "emoji"}, {"msg_content", "x"}}, c.who);
        if (c.http == 401) {
            EXPECT_EQ(sent.status(), c.status) << c.what;
        }
    }
    EXPECT_EQ(h.Get("/api/get-user-info", &p).body["message"], "Signed in on another device.");

    // A third sign-in ends only the second; guests and registrations end nothing.
    const Player third = login();
    // One more message, not two: the session that ended earlier is not announced again.
    EXPECT_EQ(h.publisher.On(topic).size(), 2u);
    EXPECT_EQ(h.Get("/api/get-user-info", &second).status(), game::protocol::kSignedInElsewhere);
    EXPECT_EQ(h.Get("/api/get-user-info", &third).status(), kOk);
    h.Guest();
    h.Register("Roamer2");
    // Counts all topics, so a message sent to some other player by the guest sign-in or the
    // registration would show up here.
    EXPECT_EQ(h.publisher.Count(), 2u);
}

TEST_F(AccountsTest, GuestsGetAGeneratedNameAndNoPassword) {
    // Both requests are identical, yet each creates an account of its own; the ids are compared
    // below.
    const Reply a = h.Post("/api/guest-login", {{"u", "0"}});
    const Reply b = h.Post("/api/guest-login", {{"u", "0"}});
    ASSERT_EQ(a.status(), kOk);
    ASSERT_EQ(b.status(), kOk);
    h.AddSecret(a.body["user_data"]["api_access_token"]);
    h.AddSecret(b.body["user_data"]["api_access_token"]);
    const Json& u = a.body["user_data"];
    EXPECT_EQ(u.size(), 9u);
    EXPECT_EQ(u["guest"], true);
    EXPECT_EQ(u["email"], "");
    const std::string name = u["username"];
    // Generated names keep to the length rule for chosen ones, 6 to 13 characters, so after the
    // five letters of "Guest" there are one to eight more.
    EXPECT_GE(name.size(), 6u);
    EXPECT_LE(name.size(), 13u);
    EXPECT_EQ(name.rfind("Guest", 0), 0u);
    EXPECT_NE(u["user_id"], b.body["user_data"]["user_id"]);
    const auto stored = h.store->FindUserById(u["user_id"].get<std::string>());
    ASSERT_TRUE(stored);
    // An empty hash marks an account that has no password.
    EXPECT_TRUE(stored->password_hash.empty());
}

TEST_F(AccountsTest, GuestUpgradeKeepsIdAndPoints) {
    Player guest = h.Guest();
    const Player rival = h.Register("Rival01");
    // Gives the guest 10 points before the upgrade. With a score of 0, a new account could not be
    // told from an upgraded one by its points.
    WinBySurrender(h, guest, rival);
    ASSERT_EQ(h.store->FindUserById(guest.id)->score, 10);

    // A wrong guest name with the right token upgrades nothing.
    const Reply wrongName = h.Post("/api/register", {{"username", "Upgraded"},
                                                     {"emailAddress", "up@example.org"},
                                                     {"password", "password1"},
                                                     {"gpn", "SomeoneElse"},
                                                     {"gak", guest.token}});
    // Name and token must both belong to the guest. The refusal must also leave the address
    // unused, because the proper upgrade below registers with the same one.
    EXPECT_NE(wrongName.status(), kOk);
    EXPECT_TRUE(h.store->FindUserById(guest.id)->guest);
    EXPECT_FALSE(h.store->FindUserByEmail("up@example.org"));

    h.AddSecret("password1");
    const Reply r = h.Post("/api/register", {{"username", "Upgraded"},
                                             {"emailAddress", "up@example.org"},
                                             {"password", "password1"},
                                             {"gpn", guest.name},
                                             {"gak", guest.token}});
    ASSERT_EQ(r.status(), kOk) << r.text;
    h.AddSecret(r.body["user_data"]["api_access_token"]);
    // The same id shows that the guest's row was changed in place; the login further down reaches
    // the same id through the new address and password.
    EXPECT_EQ(r.body["user_data"]["user_id"], guest.id);
    EXPECT_EQ(r.body["user_data"]["score"], "10");
    EXPECT_EQ(r.body["user_data"]["guest"], false);
    EXPECT_EQ(r.body["user_data"]["username"], "Upgraded");
    const Reply login =
        h.Post("/api/login", {{"emailAddress", "up@example.org"}, {"password", "password1"}});
    ASSERT_EQ(login.status(), kOk);
    h.AddSecret(login.body["user_data"]["api_access_token"]);
    EXPECT_EQ(login.body["user_data"]["user_id"], guest.id);

    // A registered account's token is no guest to upgrade: a new account is made instead.
    const Reply fresh = h.Post("/api/register", {{"username", "Another"},
                                                 {"emailAddress", "another@example.org"},
                                                 {"password", "password1"},
                                                 {"gpn", rival.name},
                                                 {"gak", rival.token}});
    ASSERT_EQ(fresh.status(), kOk);
    h.AddSecret(fresh.body["user_data"]["api_access_token"]);
    // Name and token match here, but the account is no guest. The request then counts as an
    // ordinary registration, and the rival's own address stays as it was.
    EXPECT_NE(fresh.body["user_data"]["user_id"], rival.id);
    EXPECT_EQ(h.store->FindUserById(rival.id)->email, rival.email);
}

// The reset mail's link, read from the outbox.
std::string ResetToken(ServiceHarness& h, const std::string& email) {
    // Takes the last mail as the newest, so after several requests it returns the latest link. The
    // result is empty when there is no mail or the mail holds no link, which callers can detect by
    // the length.
    const auto mails = h.store->Outbox(email);
    if (mails.empty()) return "";
    const std::string marker = h.service().public_url() + "/reset?t=";
    const std::string& mail = mails.back();
    const size_t at = mail.find(marker);
    if (at == std::string::npos) return "";
    // The token is the 64 characters directly after the marker; a change of its length has to be
    // made here as well.
    const std::string token = mail.substr(at + marker.size(), 64);
    h.AddSecret(token);
    return token;
}

TEST_F(AccountsTest, PasswordResetAnswersAlikeAndWorksOnceWithinAnHour) {
    const Player p = h.Register("Forgets1");
    const std::string path = "/api/" + h.config.reset_path;
    const Reply known = h.Post(path, {{h.config.reset_field, p.email}});
    // The answer for an address without an account must match the other in status and text. The
    // difference shows in the outbox alone, which stays empty for it.
    const Reply unknown = h.Post(path, {{h.config.reset_field, "ghost@example.org"}});
    ASSERT_EQ(known.status(), kOk);
    EXPECT_EQ(unknown.status(), known.status());
    EXPECT_EQ(unknown.body["message"], known.body["message"]);
    EXPECT_TRUE(h.store->Outbox("ghost@example.org").empty());
    // ResetToken builds its search text from this address, so a wrong public URL would also make
    // the link impossible to find.
    EXPECT_EQ(h.service().public_url(), "https://127.0.0.1:" + std::to_string(h.port()));
    const std::string token = ResetToken(h, p.email);
    ASSERT_EQ(token.size(), 64u);

    const auto form = h.Page("/reset?t=" + token);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    // The form carries the token along as a field value, so that posting it sends the token back
    // with the new password.
    EXPECT_NE(form->body.find("value=\"" + token + "\""), std::string::npos);
    // The token is part of the page's address; with this policy the browser does not pass that
    // address on to other sites.
    EXPECT_EQ(form->get_header_value("Referrer-Policy"), "no-referrer");

    // A short password leaves the link unused.
    const auto shortOne = h.PostPage("/reset", "t=" + token + "&password=short&password2=short");
    ASSERT_TRUE(shortOne);
    EXPECT_EQ(shortOne->status, 400);

    // Letters, digits and a hyphen need no escaping, so the password can be put into the form body
    // as it is.
    const std::string fresh = "new-" + server::crypto::RandomHex(8);
    h.AddSecret(fresh);
    const auto done =
        h.PostPage("/reset", "t=" + token + "&password=" + fresh + "&password2=" + fresh);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_NE(h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password}}).status(),
              kOk);
    const Reply login = h.Post("/api/login", {{"emailAddress", p.email}, {"password", fresh}});
    EXPECT_EQ(login.status(), kOk);
    h.AddSecret(login.body["user_data"].value("api_access_token", ""));
    // The old token went with the old password.
    EXPECT_EQ(h.Get("/api/get-user-info", &p).http, 401);
    // Once only.
    const auto again =
        h.PostPage("/reset", "t=" + token + "&password=" + fresh + "x&password2=" + fresh + "x");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400);

    // A link older than an hour is dead.
    ASSERT_EQ(h.Post(path, {{h.config.reset_field, p.email}}).status(), kOk);
    const std::string late = ResetToken(h, p.email);
    ASSERT_EQ(late.size(), 64u);
    // One second more than the hour of 3600 seconds, on the harness's clock, so nothing really
    // waits.
    h.Advance(3601);
    const auto expired =
        h.PostPage("/reset", "t=" + late + "&password=" + fresh + "y&password2=" + fresh + "y");
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 400);
    // The password set through the first link still signs in, so neither the used link nor the
    // expired one changed anything.
    EXPECT_EQ(h.Post("/api/login", {{"emailAddress", p.email}, {"password", fresh}}).status(), kOk);
}

// Using one reset link ends every other link of the account, older or newer.
TEST_F(AccountsTest, AUsedResetLinkEndsTheOthers) {
    const Player p = h.Register("Forgets2");
    const std::string path = "/api/" + h.config.reset_path;
    std::vector<std::string> links;
    // Three links are open at once and the middle one is used, which leaves an older link, 0, and
    // a newer one, 2, to be refused.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(h.Post(path, {{h.config.reset_field, p.email}}).status(), kOk);
        links.push_back(ResetToken(h, p.email));
        h.AddSecret(links.back());
    }
    const std::string fresh = "new-" + server::crypto::RandomHex(8);
    h.AddSecret(fresh);
    const auto done =
        h.PostPage("/reset", "t=" + links[1] + "&password=" + fresh + "&password2=" + fresh);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    for (const size_t other : {size_t{0}, size_t{2}}) {
        const auto refused = h.PostPage(
            "/reset", "t=" + links[other] + "&password=" + fresh + "z&password2=" + fresh + "z");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << "link " << other;
    }
    // Both refused posts carried another password, so this login shows that the one set through
    // link 1 still stands.
    const Reply login = h.Post("/api/login", {{"emailAddress", p.email}, {"password", fresh}});
    EXPECT_EQ(login.status(), kOk);
    h.AddSecret(login.body["user_data"].value("api_access_token", ""));
}

// An access token expires after 90 days without use; each use keeps it for 90 more.
TEST_F(AccountsTest, AccessTokensExpireAfterNinetyDaysWithoutUse) {
    constexpr int64_t kDay = 24 * 60 * 60;
    const Player p = h.Register("Returns1");
    // Adds up to 240 days, far beyond 90. The token lasts because each use falls within 90 days of
    // the one before and starts the period again.
    for (int i = 0; i < 3; ++i) {
        h.Advance(80 * kDay);
        EXPECT_EQ(h.Get("/api/get-user-info", &p).status(), kOk) << "used again after 80 days";
    }
    // One day too long since the last use. The status below is the plain 401, not the one for a
    // sign-in elsewhere, because no other device took over.
    h.Advance(91 * kDay);
    const Reply stale = h.Get("/api/get-user-info", &p);
    EXPECT_EQ(stale.http, 401) << "the game then asks the player to sign in";
    EXPECT_EQ(stale.status(), 401);
    // The store is asked by the digest of the token, not by the token itself. Finding nothing
    // shows that the expired entry was deleted and not merely refused.
    EXPECT_FALSE(h.store->UserForToken(server::crypto::TokenDigest(p.token))) << "removed";
    const Reply login = h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password}});
    EXPECT_EQ(login.status(), kOk);
    h.AddSecret(login.body["user_data"].value("api_access_token", ""));
}

TEST_F(AccountsTest, PagesEscapeWhatTheyEcho) {
    // Decodes to a script element followed by a double quote. The quote matters because the token
    // is echoed inside a quoted attribute, which an unescaped one would close.
    const auto page = h.Page("/reset?t=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
    EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;"), std::string::npos);
    // The refusal of a posted form is a page too, so the token is tried on this path as well; it
    // decodes to a b tag.
    const auto posted = h.PostPage("/reset", "t=%3Cb%3E&password=password1&password2=password1");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 400);
    EXPECT_EQ(posted->body.find("<b>"), std::string::npos);

    const auto privacy = h.Page("/privacy-policy");
    ASSERT_TRUE(privacy);
    EXPECT_EQ(privacy->status, 200);
    EXPECT_EQ(privacy->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_NE(privacy->body.find("delete your account"), std::string::npos);
}

TEST_F(AccountsTest, UserInfoAndProfileChanges) {
    const Player p = h.Register("Painter");
    const Reply info = h.Get("/api/get-user-info", &p);
    ASSERT_EQ(info.status(), kOk);
    EXPECT_EQ(info.body["user_data"]["user_id"], p.id);
    EXPECT_EQ(info.body["user_data"]["api_access_token"], p.token);

    struct Case {
        std::string avatar, name;
        bool ok;
    };
    // Avatars run from dk0 to dk30: dk31 is past the end, dk07 has a leading zero and 7 lacks the
    // prefix. Names may have up to 13 characters. In the last row the avatar dk5 is fine and only
    // the name is wrong, so storing dk5 would mean that half of a refused change got through.
    const std::vector<Case> cases = {
        {"dk7", "Painter7", true},  {"dk30", "Painter30", true},   {"dk0", "Abcdefghijklm", true},
        {"dk31", "Painter", false}, {"dk07", "Painter", false},    {"7", "Painter", false},
        {"dk5", "Short", false},    {"dk5", "Bob##dk1##2", false}, {"dk5", "Abcdefghijklmn", false},
    };
    // The last accepted values. After the third case they are dk0 and Abcdefghijklm, and the store
    // must show exactly these through the six refusals that follow.
    std::string avatar = "dk0";
    std::string name = "Painter";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avatar + " " + c.name);
        const Reply r =
            h.Post("/api/update-profile", {{"avatar_id", c.avatar}, {"username", c.name}}, &p);
        if (c.ok) {
            avatar = c.avatar;
            name = c.name;
            ASSERT_EQ(r.status(), kOk) << r.text;
            EXPECT_EQ(r.body["user_data"]["avatar_code"], c.avatar);
            EXPECT_EQ(r.body["user_data"]["username"], c.name);
            // A profile change does not end the session: the answer repeats the token the player
            // already has.
            EXPECT_EQ(r.body["user_data"]["api_access_token"], p.token);
        } else {
            EXPECT_NE(r.status(), kOk);
            EXPECT_FALSE(std::string(r.body.value("message", "")).empty());
        }
        const auto stored = h.store->FindUserById(p.id);
        EXPECT_EQ(stored->avatar_code, avatar);
        EXPECT_EQ(stored->username, name);
    }
    EXPECT_EQ(h.Get("/api/get-user-info", &p).body["user_data"]["username"], name);
}

TEST_F(AccountsTest, DeletedAccountsAreGoneEverywhere) {
    const Player p = h.Register("Leaver1");
    // The account is deleted while it waits for an opponent, which leaves a waiting room that the
    // deletion has to clear.
    ASSERT_EQ(h.Get("/api/auto-match", &p).status(), game::Dormakel::WAIT);
    const Reply r = h.Get("/api/delete-account", &p);
    ASSERT_EQ(r.status(), kOk);
    EXPECT_FALSE(h.store->FindUserById(p.id));
    EXPECT_EQ(h.Get("/api/get-user-info", &p).http, 401);
    EXPECT_NE(h.Post("/api/login", {{"emailAddress", p.email}, {"password", p.password}}).status(),
              kOk);
    // Its waiting room went with it: the next player waits instead of meeting a ghost.
    const Player next = h.Register("Arrives");
    // WAIT and not AUTOMATCHED: a room left behind by the deleted player would have paired this
    // one with nobody.
    EXPECT_EQ(h.Get("/api/auto-match", &next).status(), game::Dormakel::WAIT);
    // The address is free again.
    EXPECT_NO_THROW(h.Register("Leaver1"));
}

// Every way of signing in gives the player a broker login of its own: the broker gets it before
// the answer does, the same account always has the same one, and no two accounts share one.
TEST_F(AccountsTest, EverySignInGrantsThePlayersOwnBrokerLogin) {
    // Looks for the exact grant, id and password together, among the recorded calls, so a grant
    // with a different password does not count. A player without a broker password fails at once.
    const auto granted = [&](const Player& p) {
        const std::string call = "grant " + p.id + " " + p.broker_password;
        const auto calls = h.broker_logins.Calls();
        return !p.broker_password.empty() &&
               std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    Player guest = h.Guest();
    EXPECT_TRUE(granted(guest));
    const Player registered = h.Register("Owner01");
    EXPECT_TRUE(granted(registered));
    EXPECT_NE(guest.broker_password, registered.broker_password);

    const Reply login = h.Post(
        "/api/login", {{"emailAddress", registered.email}, {"password", registered.password}});
    ASSERT_EQ(login.status(), kOk) << login.text;
    h.AddSecret(login.body["user_data"]["api_access_token"]);
    // The access token changes with each login but the broker password does not.
    EXPECT_EQ(login.body["user_data"]["broker_password"], registered.broker_password);
    // The sign-in ended the registration's session: the new token goes on.
    Player signedIn = registered;
    signedIn.token = login.body["user_data"]["api_access_token"];

    // The guest's upgrade keeps its id, and so its login.
    const Reply upgrade = h.Post("/api/register", {{"username", "Upgraded"},
                                                   {"emailAddress", "upgraded@example.org"},
                                                   {"password", "guest-pass-1"},
                                                   {"gpn", guest.name},
                                                   {"gak", guest.token}});
    h.AddSecret("guest-pass-1");
    ASSERT_EQ(upgrade.status(), kOk) << upgrade.text;
    h.AddSecret(upgrade.body["user_data"]["api_access_token"]);
    EXPECT_EQ(upgrade.body["user_data"]["user_id"], guest.id);
    // The broker login belongs to the account id, so it survives the change from guest to
    // registered player.
    EXPECT_EQ(upgrade.body["user_data"]["broker_password"], guest.broker_password);

    // Answers that replace the stored record carry it too, so the game never loses it.
    for (const Reply& r :
         {h.Get("/api/get-user-info", &signedIn), h.Get("/api/leaderboards", &signedIn),
          h.Post("/api/update-profile", {{"avatar_id", "dk3"}, {"username", "Owner02"}},
                 &signedIn)}) {
        // Compared with the password from the registration, so the answer must repeat the existing
        // one and not make a new one.
        EXPECT_EQ(r.body["user_data"]["broker_password"], registered.broker_password) << r.text;
    }

    // No login, no sign-in: the player would sit in front of a broker that refuses it.
    h.broker_logins.fail = true;
    // A failing grant turns the whole sign-in into a 503, and the answer must carry no user
    // record, or the game would take the player for signed in.
    const Reply refused = h.Post("/api/guest-login", {{"u", "0"}});
    EXPECT_EQ(refused.status(), 503);
    EXPECT_FALSE(refused.body.contains("user_data"));
    // Switched back before the deletion, which needs the broker too.
    h.broker_logins.fail = false;

    // Deleting the account removes its login.
    ASSERT_EQ(h.Get("/api/delete-account", &signedIn).status(), kOk);
    const auto calls = h.broker_logins.Calls();
    // The revocation has to be the last call recorded, so no grant may follow it for the deleted
    // account.
    EXPECT_EQ(calls.back(), "revoke " + registered.id);
}

TEST_F(AccountsTest, LeaderboardsRankTodayThisMonthAndAllTime) {
    const Player ann = h.Register("AnnWins");
    const Player bob = h.Register("BobWins");
    const Player cat = h.Register("CatLoses");
    // Each win is worth 10 points. On the first day Ann and Bob get 10 each; Ann's second win
    // brings her to 20 and leaves Bob at 10.
    WinBySurrender(h, ann, cat);
    WinBySurrender(h, bob, cat);
    // Tomorrow (UTC), same month: Ann wins again.
    h.Advance(2 * 3600);
    // The clock has passed midnight UTC but not the end of the month, so this win counts for the
    // new day while all three count for the month.
    WinBySurrender(h, ann, bob);

    const Reply r = h.Get("/api/leaderboards", &cat);
    ASSERT_EQ(r.status(), kOk) << r.text;
    const Json& lb = r.body["lb_info"];
    auto names = [](const Json& list) {
        std::vector<std::string> out;
        for (const Json& row : list)
            out.push_back(row["username"]);
        return out;
    };
    // Ann is the only one with points since midnight. Bob's came the day before, and Cat has lost
    // both matches.
    ASSERT_EQ(lb["daily"].size(), 1u);
    EXPECT_EQ(lb["daily"][0]["username"], "AnnWins");
    // Today's 10 points, not the total of 20 that the monthly and overall lists show.
    EXPECT_EQ(lb["daily"][0]["score"], 10);
    EXPECT_EQ(lb["daily"][0]["avatar_code"], "dk0");
    const auto monthly = names(lb["monthly"]);
    ASSERT_GE(monthly.size(), 2u);
    EXPECT_EQ(monthly[0], "AnnWins");
    EXPECT_EQ(monthly[1], "BobWins");
    EXPECT_EQ(lb["monthly"][0]["score"], 20);
    const auto overall = names(lb["overall"]);
    ASSERT_GE(overall.size(), 2u);
    EXPECT_EQ(overall[0], "AnnWins");
    EXPECT_EQ(lb["overall"][0]["score"], 20);
    EXPECT_EQ(r.body["user_data"]["user_id"], cat.id);
    // A dash stands for no rank, here because Cat has no points in the period. Ranks are text for
    // this reason, so real ones are compared as "1" and "2".
    EXPECT_EQ(r.body["my_rank"]["today"], "-");
    EXPECT_EQ(r.body["my_rank"]["this_month"], "-");

    const Reply bobs = h.Get("/api/leaderboards", &bob);
    EXPECT_EQ(bobs.body["my_rank"]["today"], "-");
    // Bob's 10 points from the first day still count for the month, which puts him behind Ann's
    // 20.
    EXPECT_EQ(bobs.body["my_rank"]["this_month"], "2");
    EXPECT_EQ(bobs.body["my_rank"]["all_time"], "2");
    const Reply anns = h.Get("/api/leaderboards", &ann);
    EXPECT_EQ(anns.body["my_rank"]["today"], "1");

    // Next month the monthly list starts empty; all time keeps the points.
    h.Advance(20 * 24 * 3600);
    const Reply later = h.Get("/api/leaderboards", &ann);
    EXPECT_TRUE(later.body["lb_info"]["monthly"].empty());
    EXPECT_EQ(later.body["my_rank"]["this_month"], "-");
    EXPECT_EQ(later.body["my_rank"]["all_time"], "1");
}

// 22:13:20 is 80,000 seconds after midnight, and 1,700,000,000 less 80,000 gives 1,699,920,000.
// Going back 13 more days of 86,400 seconds, from the 14th to the 1st, gives 1,698,796,800.
TEST(Leaderboards, PeriodsStartAtUtcMidnight) {
    // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(server::Leaderboards::StartOfDay(1'700'000'000), 1'699'920'000);
    EXPECT_EQ(server::Leaderboards::StartOfMonth(1'700'000'000), 1'698'796'800);  // 2023-11-01
    // The first second of a month belongs to that month and must not fall back to the one before.
    EXPECT_EQ(server::Leaderboards::StartOfMonth(1'698'796'800), 1'698'796'800);
}

}  // namespace
}  // namespace api_test
