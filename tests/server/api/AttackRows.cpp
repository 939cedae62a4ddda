// The rows of the attack table. Each row is one attack; add new ones here.
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AttackTable.h"

namespace api_test {
namespace {

// A request head as an attacker writes it, with the guest's credentials in its headers so
// that a log line quoting a header would show them.
std::string HeadOf(const AttackTarget& t, const std::string& line, const std::string& extra) {
    return line + "\r\nHost: 127.0.0.1\r\nAPI-KEY: " + t.api_key() + "\r\nUSER-ID: " + t.guest.id +
           "\r\nAPI-ACCESS-TOKEN: " + t.access() + "\r\n" + extra + "\r\n";
}

// `method` with a body that is itself a whole request.
RawAttack HiddenAfter(const char* name, const char* line, std::vector<int> statuses, bool closes) {
    return {name,
            [line](AttackTarget& t, const std::string& email) {
                const std::string hidden = HiddenRegister(t, email);
                return HeadOf(t, line,
                              "Content-Length: " + std::to_string(hidden.size()) + "\r\n") +
                       hidden;
            },
            std::move(statuses), closes};
}

// A POST to login whose head carries `length` as its Content-Length, then a hidden request.
RawAttack WithLength(const char* name, std::string length, int status, const char* message) {
    return {name,
            [length](AttackTarget& t, const std::string& email) {
                return HeadOf(t, "POST /api/login HTTP/1.1", "Content-Length: " + length + "\r\n") +
                       HiddenRegister(t, email);
            },
            {status},
            true,
            true,
            message};
}

std::string Form(const AttackTarget& t, size_t pad) {
    return engine::form::Join(
        {{"u", "0"}, {"password", t.password}, {"pad", std::string(pad, 'p')}});
}

// Requests that carry every secret, cut, doubled and garbled at random places, all sent at once:
// each is answered or closed within the deadline, none with a 500, and the log scan that follows
// the table covers what they made the service write.
void MutatedRequests(AttackTarget& t) {
    const std::string body = "password=" + t.password + "&emailAddress=a%40b.org";
    const std::vector<std::string> seeds = {
        HiddenRegister(t, t.FreshEmail()),
        HeadOf(t, "GET /api/get-user-info?t=" + t.access() + " HTTP/1.1", ""),
        HeadOf(t, "POST /api/login HTTP/1.1",
               "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            body,
        HeadOf(t, "GET /reset?t=" + t.guest.token + " HTTP/1.1", ""),
    };
    std::mt19937 random(18);
    const auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); };
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 300; ++i) {
        std::string bytes = seeds[static_cast<size_t>(i) % seeds.size()];
        for (int edit = 1 + static_cast<int>(pick(6)); edit > 0; --edit) {
            const size_t at = pick(bytes.size());
            switch (pick(5)) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    bytes.erase(at, pick(16));
                    break;
                case 2:
                    bytes.insert(at, bytes.substr(pick(bytes.size()), pick(64)));
                    break;
                case 3:
                    bytes.insert(at, i % 2 ? "\r\n" : "\n");
                    break;
                default:
                    bytes.insert(at, seeds[pick(seeds.size())]);
                    break;
            }
        }
        // Whatever the garbling left, a last request that closes follows.
        bytes += "\r\n\r\nGET /privacy-policy HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        connections.push_back(std::make_unique<RawConnection>(t.port, true));
        connections.back()->Send(bytes);
    }
    const std::set<int> allowed = {200, 400, 401, 404, 405, 408, 413, 414, 431, 501, 505};
    // A garbled length may take the last request in as a body: then the connection idles out.
    const auto limit = std::chrono::seconds(t.config.value("request_seconds", 10) + 8);
    for (auto& connection : connections) {
        bool closed = false;
        const std::string got = connection->ReadUntilClosed(limit, closed);
        EXPECT_TRUE(closed) << "a connection was held open";
        for (const RawAnswer& a : SplitAnswers(got)) {
            EXPECT_TRUE(allowed.count(a.status)) << a.headers;
        }
    }
}

}  // namespace

std::vector<Attack> Attacks() {
    return {
        // Request smuggling: a body the route does not read must not become a request.
        Raw(HiddenAfter("a request hidden in the body of a GET", "GET /api/get-user-info HTTP/1.1",
                        {200}, false)),
        Raw(HiddenAfter("a request hidden in the body of a HEAD", "HEAD /privacy-policy HTTP/1.1",
                        {200}, false)),
        {"HEAD of an API route whose GET acts: refused, nothing done",
         [](AttackTarget& t) {
             const Player victim = t.endpoint->Guest();
             for (const char* path : {"/api/delete-account", "/api/auto-match"}) {
                 SCOPED_TRACE(path);
                 RawConnection c(t.port, true);
                 ASSERT_TRUE(c.connected());
                 const std::string line = std::string("HEAD ") + path + " HTTP/1.1";
                 c.Send(line + "\r\nHost: 127.0.0.1\r\nAPI-KEY: " + t.api_key() +
                        "\r\nUSER-ID: " + victim.id +
                        "\r\nAPI-ACCESS-TOKEN: " + t.config.at("token_prefix").get<std::string>() +
                        victim.token + "\r\nConnection: close\r\n\r\n");
                 bool closed = false;
                 const auto answers =
                     SplitAnswers(c.ReadUntilClosed(std::chrono::seconds(10), closed), true);
                 ASSERT_EQ(answers.size(), 1u);
                 EXPECT_EQ(answers[0].status, 405);
             }
             // Still an account, and not waiting for a match: a second player is not paired.
             EXPECT_EQ(t.endpoint->Get("/api/get-user-info", &victim).http, 200);
             const Player other = t.endpoint->Guest();
             const Reply waiting = t.endpoint->Get("/api/auto-match", &other);
             ASSERT_EQ(waiting.status(), 8) << waiting.text;
             // No waiting room left behind for the rows that follow.
             const std::string session = waiting.body["session"];
             EXPECT_EQ(t.endpoint
                           ->SendGameMsg(other, "end_waiting_session",
                                         t.endpoint->Auth(other) + "##" + session)
                           .status(),
                       6);
         }},
        Raw(HiddenAfter("a request hidden in the body of an OPTIONS", "OPTIONS * HTTP/1.1", {405},
                        true)),
        Raw(HiddenAfter("an unknown method with a hidden request", "BREW /api/login HTTP/1.1",
                        {405}, true)),
        Raw(HiddenAfter("PUT, which no route takes", "PUT /api/login HTTP/1.1", {405}, true)),
        Raw({"a request hidden behind a chunked body",
             [](AttackTarget& t, const std::string& email) {
                 const std::string hidden = HiddenRegister(t, email);
                 return HeadOf(t, "POST /api/login HTTP/1.1",
                               "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
                        "0\r\n\r\n" + hidden;
             },
             {501}}),
        Raw({"two Content-Length headers",
             [](AttackTarget& t, const std::string& email) {
                 const std::string hidden = HiddenRegister(t, email);
                 return HeadOf(t, "POST /api/guest-login HTTP/1.1",
                               "Content-Length: 3\r\nContent-Length: " +
                                   std::to_string(hidden.size() + 3) + "\r\n") +
                        "u=0" + hidden;
             },
             {400}}),
        Raw({"a folded header line",
             [](AttackTarget& t, const std::string& email) {
                 return HeadOf(t, "GET /privacy-policy HTTP/1.1",
                               "X-A: 1\r\n Content-Length: 9\r\n") +
                        HiddenRegister(t, email);
             },
             {400}}),
        Raw({"bare line feeds",
             [](AttackTarget& t, const std::string& email) {
                 return "GET /privacy-policy HTTP/1.1\nHost: 127.0.0.1\nAPI-KEY: " + t.api_key() +
                        "\n\n" + HiddenRegister(t, email);
             },
             {400}}),

        // Content-Length: every bad one answered at once, then the connection closed.
        Raw(WithLength("Content-Length not a number", "ten", 400, "bad Content-Length")),
        Raw(WithLength("a negative Content-Length", "-17", 400, "bad Content-Length")),
        Raw(WithLength("a huge Content-Length", "184467440737095516160", 400,
                       "bad Content-Length")),
        Raw(WithLength("a Content-Length over the body limit", "100000000", 413,
                       "body over 64 KiB")),

        // One body limit, 64 KiB, for every route.
        Raw({"a body over 64 KiB",
             [](AttackTarget& t, const std::string&) {
                 const std::string body = Form(t, 70'000);
                 return HeadOf(t, "POST /api/login HTTP/1.1",
                               "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                        body;
             },
             {413},
             true,
             true,
             "body over 64 KiB"}),
        Raw({"a form body of 20 KiB is taken",
             [](AttackTarget& t, const std::string&) {
                 const std::string body = Form(t, 20'000);
                 return HeadOf(t, "POST /api/guest-login HTTP/1.1",
                               "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                        body;
             },
             {200},
             false}),
        Raw({"a POST with a hidden request to a route that takes GET",
             [](AttackTarget& t, const std::string& email) {
                 const std::string hidden = HiddenRegister(t, email);
                 return HeadOf(t, "POST /api/leaderboards HTTP/1.1",
                               "Content-Length: " + std::to_string(hidden.size()) + "\r\n") +
                        hidden;
             },
             {405},
             false}),
        Raw({"a query string on no route",
             [](AttackTarget& t, const std::string&) {
                 return HeadOf(
                     t, "GET /api/nothing?key=" + t.api_key() + "&p=" + t.password + " HTTP/1.1",
                     "");
             },
             {404},
             false}),

        // Slow clients: the whole request within the deadline, or an answer and a close.
        Raw({"headers still arriving at the deadline",
             [](AttackTarget& t, const std::string&) {
                 return "GET /api/get-user-info HTTP/1.1\r\nHost: 127.0.0.1\r\nAPI-KEY: " +
                        t.api_key() + "\r\n";
             },
             {408}}),
        Raw({"a body still arriving at the deadline",
             [](AttackTarget& t, const std::string&) {
                 return HeadOf(t, "POST /api/login HTTP/1.1", "Content-Length: 500\r\n") +
                        "password=" + t.password;
             },
             {408}}),
        Raw({"a TLS connection that never sends a request",
             [](AttackTarget&, const std::string&) { return ""; },
             {}}),
        Raw({"a TCP connection that never starts TLS",
             [](AttackTarget&, const std::string&) { return ""; },
             {},
             true,
             false}),
        {"many TCP connections that never start TLS while a client is served",
         [](AttackTarget& t) {
             std::vector<std::unique_ptr<RawConnection>> idle;
             for (int i = 0; i < 200; ++i)
                 idle.push_back(std::make_unique<RawConnection>(t.port, false));
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(t.endpoint->Get("/privacy-policy").http, 200);
             }
         }},

        // Garbled requests, as a fuzz run sends them.
        {"300 mutated requests carrying the secrets", MutatedRequests},

        // Abuse through well-formed requests: the limits and the scoring rule.
        {"one guest opening private games holds only the newest",
         [](AttackTarget& t) {
             const Player host = t.endpoint->Guest();
             const Player other = t.endpoint->Guest();
             std::vector<std::string> codes;
             for (int i = 0; i < 20; ++i) {
                 const Reply r = t.endpoint->Post("/api/create-private-game", {{"a", "pg"}}, &host);
                 ASSERT_EQ(r.status(), 6) << r.text;
                 codes.push_back(std::to_string(r.body["session_pin"].get<int>()));
             }
             // Nine of the old codes: beyond ten wrong codes the limit on guessing answers.
             for (size_t i = 0; i < 9; ++i) {
                 if (codes[i] == codes.back()) continue;
                 EXPECT_EQ(
                     t.endpoint->Post("/api/join-private-game", {{"game_code", codes[i]}}, &other)
                         .status(),
                     404);
             }
             EXPECT_EQ(
                 t.endpoint->Post("/api/join-private-game", {{"game_code", codes.back()}}, &other)
                     .status(),
                 7);
         }},
        {"guessed private codes are refused after ten a minute",
         [](AttackTarget& t) {
             const Player guesser = t.endpoint->Guest();
             int answered = 0, refused = 0;
             for (int i = 0; i < 200; ++i) {
                 const int status =
                     t.endpoint
                         ->Post("/api/join-private-game",
                                {{"game_code", std::to_string(1000 + i * 37)}}, &guesser)
                         .status();
                 (status == 429 ? refused : answered)++;
             }
             EXPECT_LE(answered, 10);
             EXPECT_GE(refused, 190);
         }},
        {"password guessing on one account makes its sign-in wait",
         [](AttackTarget& t) {
             // The wait starts at 1 s after the last wrong password and doubles, so on a slow
             // machine the next guess may come after the first wait: it fails and the wait grows.
             const std::string email = t.FreshEmail();
             int wrong = 0;
             std::optional<Reply> waited;
             for (int i = 0; i < 10 && !waited; ++i) {
                 Reply r = t.endpoint->Post("/api/login",
                                            {{"emailAddress", email}, {"password", t.password}});
                 if (r.status() == 429) {
                     waited = std::move(r);
                 } else {
                     EXPECT_EQ(r.status(), 401) << r.text;
                     ++wrong;
                 }
             }
             ASSERT_TRUE(waited) << "ten guesses and no wait";
             EXPECT_GE(wrong, 5) << "the first five wrong passwords are free";
             EXPECT_NE(waited->text.find("Please wait"), std::string::npos) << waited->text;
         }},
        {"an emoji with a byte that is not UTF-8",
         [](AttackTarget& t) {
             const Reply r = t.endpoint->SendGameMsg(
                 t.guest, "emoji", t.endpoint->Auth(t.guest) + "##1#\xF0\x9F\x98\x80\xFF##2##s");
             EXPECT_EQ(r.status(), 400) << r.text;
         }},
        {"a surrender before any move scores for nobody",
         [](AttackTarget& t) {
             const Player a = t.endpoint->Guest();
             const Player b = t.endpoint->Guest();
             ASSERT_EQ(t.endpoint->Get("/api/auto-match", &a).status(), 8);
             const Reply paired = t.endpoint->Get("/api/auto-match", &b);
             ASSERT_EQ(paired.status(), 7) << paired.text;
             const std::string session = paired.body["session"];
             EXPECT_EQ(t.endpoint
                           ->SendGameMsg(a, "surrender",
                                         t.endpoint->Auth(a) + "##-##" + b.id + "##" + session)
                           .status(),
                       6);
             EXPECT_EQ(t.store->FindUserById(b.id)->score, 0);
         }},
    };
}

}  // namespace api_test
