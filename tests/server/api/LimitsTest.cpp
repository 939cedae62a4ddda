// The limits against one player or one address: sign-ins that wait after wrong passwords, new
// accounts per address, one open private game per player and a cap on wrong game codes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ServiceHarness.h"
#include "game/rules/Dormakel.h"

namespace api_test {
namespace {

using game::Dormakel;

constexpr int kOk = 6;
constexpr int kTooMany = 429;

using LimitsTest = ServiceTest;

Reply Login(ServiceHarness& h, const Player& p, const std::string& password) {
    return h.Post("/api/login", {{"emailAddress", p.email}, {"password", password}});
}

// Wrong passwords make the next sign-in wait, longer with each one, and never for good: once
// the wait is over the right password works, and a success clears the account's count.
TEST_F(LimitsTest, WrongPasswordsMakeSignInWaitLongerEachTime) {
    const Player p = h.Register("Guarded");
    const int free = h.config.limits.free_login_failures;
    for (int i = 0; i < free; ++i) {
        EXPECT_EQ(Login(h, p, "wrong-" + std::to_string(i)).status(), 401) << i;
    }
    // The right password waits too: that is what stops guessing.
    const Reply waiting = Login(h, p, p.password);
    EXPECT_EQ(waiting.http, 200) << "the game shows the message of a refusal";
    EXPECT_EQ(waiting.status(), kTooMany);
    EXPECT_NE(waiting.body.value("message", "").find("wait"), std::string::npos) << waiting.text;

    int64_t last = 0;
    for (int round = 0; round < 6; ++round) {
        h.Advance(1 << round);
        EXPECT_EQ(Login(h, p, "wrong-again").status(), 401) << "after waiting, round " << round;
        const Reply r = Login(h, p, p.password);
        ASSERT_EQ(r.status(), kTooMany) << round;
        const std::string text = r.body.value("message", "");
        const int64_t wait = std::stoll(text.substr(text.find("wait ") + 5));
        EXPECT_GT(wait, last) << "the wait grows";
        last = wait;
    }
    // The longest wait is a quarter of an hour, however long the guessing went on.
    for (int i = 0; i < 30; ++i) {
        h.Advance(15 * 60);
        Login(h, p, "still-guessing");
    }
    h.Advance(15 * 60);
    const Reply signedIn = Login(h, p, p.password);
    ASSERT_EQ(signedIn.status(), kOk) << signedIn.text;
    h.AddSecret(signedIn.body["user_data"]["api_access_token"]);
    EXPECT_EQ(Login(h, p, "one-typo").status(), 401);
    const Reply again = Login(h, p, p.password);
    EXPECT_EQ(again.status(), kOk) << "a success clears the count";
    h.AddSecret(again.body["user_data"]["api_access_token"]);
}

// Guesses spread over many accounts from one address wait too, after more of them.
TEST_F(LimitsTest, WrongPasswordsFromOneAddressMakeItsSignInsWait) {
    h.config.limits.free_address_failures = 8;
    const Player p = h.Register("Bystander");
    for (int i = 0; i < 8; ++i) {
        const Reply r = h.Post("/api/login", {{"emailAddress", "n" + std::to_string(i) + "@x.org"},
                                              {"password", "guess"}});
        EXPECT_EQ(r.status(), 401) << i;
    }
    EXPECT_EQ(Login(h, p, p.password).status(), kTooMany);
    h.Advance(2);
    const Reply r = Login(h, p, p.password);
    EXPECT_EQ(r.status(), kOk) << r.text;
    h.AddSecret(r.body["user_data"]["api_access_token"]);
}

// New accounts from one address: a limit an hour for guests and one for registrations.
TEST_F(LimitsTest, NewAccountsPerAddressAreCountedEachHour) {
    h.config.limits.accounts_per_address_hour = 3;
    for (int i = 0; i < 3; ++i)
        h.Guest();
    const Reply guest = h.Post("/api/guest-login", {{"u", "0"}});
    EXPECT_EQ(guest.status(), kTooMany);
    EXPECT_FALSE(guest.body.contains("user_data"));
    EXPECT_FALSE(guest.body.value("message", "").empty());

    for (int i = 0; i < 3; ++i)
        h.Register("Member" + std::to_string(i));
    const Reply member = h.Post("/api/register", {{"username", "Member9"},
                                                  {"emailAddress", "member9@example.org"},
                                                  {"password", "long-enough-1"},
                                                  {"gpn", ""},
                                                  {"gak", ""}});
    h.AddSecret("long-enough-1");
    EXPECT_EQ(member.status(), kTooMany);
    EXPECT_FALSE(h.store->FindUserByEmail("member9@example.org"));

    h.Advance(60 * 60);
    EXPECT_NO_THROW(h.Guest());
    EXPECT_NO_THROW(h.Register("Member9"));
}

// One player holds one open private game: the newest; the older codes lead nowhere.
TEST_F(LimitsTest, APlayerHoldsOnePrivateGame) {
    const Player host = h.Guest();
    const Player other = h.Guest();
    std::vector<int> pins;
    for (int i = 0; i < 5; ++i) {
        const Reply r = h.Post("/api/create-private-game", {{"a", "pg"}}, &host);
        ASSERT_EQ(r.status(), kOk) << r.text;
        pins.push_back(r.body["session_pin"]);
    }
    for (size_t i = 0; i + 1 < pins.size(); ++i) {
        if (pins[i] == pins.back()) continue;
        EXPECT_EQ(h.Post("/api/join-private-game", {{"game_code", std::to_string(pins[i])}}, &other)
                      .status(),
                  404);
    }
    EXPECT_EQ(h.Post("/api/join-private-game", {{"game_code", std::to_string(pins.back())}}, &other)
                  .status(),
              Dormakel::AUTOMATCHED);
}

// One player guessing codes is refused after the limit and learns nothing more; other players
// create and join games all the while.
TEST_F(LimitsTest, GuessedCodesAreRefusedAfterTheLimitWhileOthersPlay) {
    constexpr int kGuesses = 10'000;
    constexpr int kGames = 20;
    h.config.limits.accounts_per_address_hour = 2 * kGames + 1;  // the players are all local
    const Player attacker = h.Guest();
    auto client = h.Client();
    client->set_keep_alive(true);
    const httplib::Headers headers = h.UserHeaders(attacker);
    int notFound = 0, tooMany = 0, other = 0;
    const auto guess = [&](int i) {
        const std::string body = "game_code=" + std::to_string(1000 + (i * 7919) % 9000);
        const auto r = client->Post("/api/join-private-game", headers, body,
                                    "application/x-www-form-urlencoded");
        const int status = r ? Json::parse(r->body, nullptr, false).value("status", -1) : -1;
        (status == 404 ? notFound : status == kTooMany ? tooMany : other)++;
    };
    // The guesses the limit lets through come before any room is open, so none can hit one.
    const int free = h.config.limits.wrong_codes_per_minute;
    for (int i = 0; i < free; ++i)
        guess(i);

    std::atomic<bool> stop{false};
    std::atomic<int> played{0}, failed{0};
    std::thread players([&] {
        for (int g = 0; g < kGames && !stop; ++g) {
            const Player host = h.Guest();
            const Player guest = h.Guest();
            const Reply made = h.Post("/api/create-private-game", {{"a", "pg"}}, &host);
            const std::string pin = made.body.contains("session_pin")
                                        ? std::to_string(made.body["session_pin"].get<int>())
                                        : "";
            const Reply joined = h.Post("/api/join-private-game", {{"game_code", pin}}, &guest);
            (joined.status() == Dormakel::AUTOMATCHED ? played : failed)++;
        }
    });
    for (int i = free; i < kGuesses; ++i)
        guess(i);
    stop = true;
    players.join();

    EXPECT_EQ(notFound, free);
    EXPECT_EQ(tooMany, kGuesses - free);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(played, 0);
    // A minute later the player may try again.
    h.Advance(60);
    EXPECT_EQ(h.Post("/api/join-private-game", {{"game_code", "1234"}}, &attacker).status(), 404);
}

}  // namespace
}  // namespace api_test
