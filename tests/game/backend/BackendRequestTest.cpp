/*
 * Drives BackendRequest against TLS servers on loopback and checks three things: the bytes that go
 * out, the outcome read from what comes back, and where a waiting routine resumes. A test starts
 * its server, puts a ScopedConfig that points at it in force, and only then builds requests,
 * because they take their settings from that config. Finish carries a request from Send to done on
 * the test's own thread, after which Classify gives the outcome and, for a readable answer, the
 * record. Handlers run on the server's threads, so what they note is kept behind a mutex.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackHttpsTest.h"
#include "TestRuntime.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"

namespace game {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// BackendOutcome. With it a failed EXPECT_EQ names both outcomes instead of printing raw values.
inline void PrintTo(BackendOutcome outcome, std::ostream* os) {
    *os << BackendOutcomeName(outcome);
}
}  // namespace game

namespace {

using game::AuthorizeResponse;
using game::BackendOutcome;
using game::BackendRequest;
using game::DormakelAPI;
using game::UserData;
using namespace std::chrono_literals;
using net_testing::HttpsServer;
using net_testing::kTestApiKey;
using net_testing::kTestTokenPrefix;
using net_testing::RawTlsServer;
using net_testing::ScopedConfig;

// Distinctive enough to be searched for in log lines: a hit there can only come from the user's
// token.
constexpr const char* kToken = "tok-7f3e9a";

// The user whose id and token the headers are expected to carry. An empty token may be passed to
// see what is sent then.
UserData SignedIn(const std::string& token = kToken) {
    UserData u;
    u.user_id = "42";
    u.api_access_token = token;
    u.username = "Ann";
    return u;
}

// Sends outside any routine and waits, bounded, for the worker.
void Finish(BackendRequest& request) {
    request.Send();
    // WaitIdle waits for all background jobs, not for this request alone. A failed ASSERT leaves
    // only this helper, so the calling test goes on to its own checks.
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle(60.0)) << "the request never ended";
    ASSERT_TRUE(request.IsDone());
}

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

using BackendRequestTest = net_testing::CertificatesTest;

// Reads the request as raw bytes, because a parsed request would no longer show the order and
// spelling of the headers.
TEST_F(BackendRequestTest, HeadersGoOutInTheirOrderWithTheTokenBehindItsPrefix) {
    // One canned answer serves every case. Content-Length has to match the body: {"status":6} is
    // 12 bytes.
    RawTlsServer raw(certs_->server_cert(), certs_->server_key(),
                     "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
                     "{\"status\":6}");
    ASSERT_TRUE(raw.ok());
    // Comes before DormakelAPI::Current(), so that the addresses taken from it lead to the raw
    // server.
    const ScopedConfig config(net_testing::LoopbackConfig(raw.Url(), certs_->ca_file()));
    const DormakelAPI api = DormakelAPI::Current();
    using Lines = std::vector<std::pair<std::string, std::string>>;
    const std::string form = "application/x-www-form-urlencoded";
    const std::string prefixed = std::string(kTestTokenPrefix) + kToken;
    struct Case {
        const char* what;
        // A factory and not a finished request, so that each request is built inside the loop,
        // under the trace that names its case. It captures api and prefixed by reference, and both
        // outlive the table.
        std::function<BackendRequest()> make;
        std::string request_line;
        Lines ours;  // our four headers as sent, in order
    };
    const Case cases[] = {
        {"sign-in POST without a stored user",
         [&] {
             return BackendRequest::Post(api.GUEST_LOGIN, {{"u", "0"}}, std::nullopt);
         },
         "POST /api/guest-login HTTP/1.1",
         {{"Content-Type", form}, {"API-KEY", kTestApiKey}}},
        {"POST for the signed-in user",
         [&] {
             return BackendRequest::Post(api.CREATE_PRIVATE_GAME, {{"a", "pg"}}, SignedIn());
         },
         "POST /api/create-private-game HTTP/1.1",
         {{"Content-Type", form},
          {"API-KEY", kTestApiKey},
          {"USER-ID", "42"},
          {"API-ACCESS-TOKEN", prefixed}}},
        {"GET has no content type, no body, no query",
         [&] { return BackendRequest::Get(api.USER_INFO_REQUEST, SignedIn()); },
         "GET /api/get-user-info HTTP/1.1",
         {{"API-KEY", kTestApiKey}, {"USER-ID", "42"}, {"API-ACCESS-TOKEN", prefixed}}},
        {"an empty token sends the prefix alone",
         [&] { return BackendRequest::Get(api.LEADERBOARDS, SignedIn("")); },
         "GET /api/leaderboards HTTP/1.1",
         {{"API-KEY", kTestApiKey}, {"USER-ID", "42"}, {"API-ACCESS-TOKEN", kTestTokenPrefix}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server keeps the requests of earlier cases too, so a case is judged by growth:
        // exactly one more than before, and that one is the last.
        const size_t before = raw.requests().size();
        BackendRequest request = c.make();
        Finish(request);
        std::optional<AuthorizeResponse> answer;
        EXPECT_EQ(request.Classify(answer), BackendOutcome::Success) << request.Result().error;
        const auto requests = raw.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const std::string& seen = requests.back();
        EXPECT_EQ(seen.substr(0, seen.find("\r\n")), c.request_line);
        Lines ours;
        for (const auto& [name, value] : net_testing::HeaderLines(seen)) {
            // Lower case serves only to pick out our four headers. The pair stored below keeps the
            // name as it was sent, so the comparison with the case still checks its spelling.
            const std::string n = Lower(name);
            if (n == "content-type" || n == "api-key" || n == "user-id" ||
                n == "api-access-token") {
                ours.emplace_back(name, value);
            }
        }
        EXPECT_EQ(ours, c.ours);
        const bool post = c.request_line.rfind("POST", 0) == 0;
        // The head ends at the first blank line, four bytes long. Bytes after it are a body, and
        // there must be some exactly when the request line begins with POST.
        EXPECT_EQ(seen.find("\r\n\r\n") + 4 < seen.size(), post) << "a body only on POST";
    }
}

// A round trip: the client encodes the values, httplib decodes them into params, and the two ends
// must agree byte for byte.
TEST_F(BackendRequestTest, AwkwardFormValuesReachTheServerExactly) {
    HttpsServer server(certs_->server_cert(), certs_->server_key());
    std::mutex mutex;
    std::vector<std::multimap<std::string, std::string>> seen;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // Copied, since the request is gone once the handler returns while the test reads the
        // fields later.
        seen.emplace_back(req.params.begin(), req.params.end());
        res.set_content("{\"status\":6}", "application/json");
    };
    server.http().Post("/api/login", record);
    server.http().Post("/api/send-game-msg", record);
    ASSERT_TRUE(server.Start());
    const ScopedConfig config(net_testing::LoopbackConfig(server.Url(), certs_->ca_file()));
    const DormakelAPI api = DormakelAPI::Current();

    // Each value breaks under a particular encoding mistake. An unescaped "+" would arrive as a
    // space, "%41" as "A", and "p&ss=w+rd" would be split into password=p and a second field named
    // ss.
    const std::string passwords[] = {
        "p&ss=w+rd", "100% sure", "  spaced  ",
        "+",         "&",         "=",
        "%",         "%41",       "G\xC3\xB6t \xE2\x82\xAC",
        "",
    };
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        BackendRequest request = BackendRequest::Post(
            api.LOGIN_URL, {{"emailAddress", "a+b@example.org"}, {"password", password}},
            std::nullopt);
        Finish(request);
        // Taken only after Finish and released at the end of each pass. Held across the next
        // Finish, it would block the handler and the request could not be answered.
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        const auto& fields = seen.back();
        // Exactly one field, which also shows that an empty password is sent as an empty value and
        // not left out.
        ASSERT_EQ(fields.count("password"), 1u);
        EXPECT_EQ(fields.find("password")->second, password);
        EXPECT_EQ(fields.find("emailAddress")->second, "a+b@example.org");
    }
    // A match event: one form value with "##" and "#" inside.
    const std::string content = "42##" + std::string(kTestApiKey) + "##" + kTestTokenPrefix +
                                kToken + "##AFZ##77##s-1##1##1#2#0";
    // The "#" separators need escaping in a form body just as "&" does. This request also goes out
    // for a signed-in user, unlike the logins above.
    BackendRequest event = BackendRequest::Post(
        api.SEND_GAME_MSG, {{"msg_type", "chal"}, {"msg_content", content}}, SignedIn());
    Finish(event);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().find("msg_type")->second, "chal");
    EXPECT_EQ(seen.back().find("msg_content")->second, content);
}

// One answer and what Classify must make of it. A null path means that nothing listens at the
// address; a null message means that no record may come back.
struct ClassifyCase {
    const char* what;
    const char* path;
    BackendOutcome outcome;
    const char* message;  // of the record, when there is one
};

// The order shows where two rules could apply: the HTTP status is looked at before the body, so a
// 500 that carries status 6 is still an HttpError and yields no record.
TEST_F(BackendRequestTest, EveryCallerClassifiesInOneOrder) {
    HttpsServer server(certs_->server_cert(), certs_->server_key());
    auto answer = [&](const char* path, int status, std::string body) {
        // Status and body are captured by value, because the handler runs long after this helper
        // has returned.
        server.http().Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (!body.empty()) res.set_content(body, "application/json");
        });
    };
    answer("/error-with-record", 500, R"({"status":6,"message":"hidden"})");
    answer("/not-found", 404, "");
    answer("/empty", 200, "");
    answer("/not-json", 200, "<html>token=abc</html>");
    answer("/wrong-type", 200, R"({"status":"6"})");
    answer("/ok", 200, R"({"status":6,"message":"Welcome"})");
    answer("/refused", 200, R"({"status":3,"message":"Wrong password & more"})");
    answer("/refused-no-status", 200, R"({"message":"?"})");
    server.http().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        server.WaitForRelease();
        res.set_content(R"({"status":6})", "application/json");
    });
    ASSERT_TRUE(server.Start());
    // Gives the last case an address on loopback where the connection is refused.
    net_testing::ClosedPort closed;

    const ClassifyCase cases[] = {
        {"HTTP error wins over a success record", "/error-with-record", BackendOutcome::HttpError,
         nullptr},
        {"HTTP error without a body", "/not-found", BackendOutcome::HttpError, nullptr},
        {"empty body", "/empty", BackendOutcome::NoAnswer, nullptr},
        {"not JSON", "/not-json", BackendOutcome::NoAnswer, nullptr},
        {"wrong type", "/wrong-type", BackendOutcome::NoAnswer, nullptr},
        {"status 6", "/ok", BackendOutcome::Success, "Welcome"},
        {"any other status", "/refused", BackendOutcome::Refused, "Wrong password & more"},
        {"status missing reads as 0", "/refused-no-status", BackendOutcome::Refused, "?"},
        {"timed out", "/hold", BackendOutcome::NoAnswer, nullptr},
        {"connection refused", nullptr, BackendOutcome::NoAnswer, nullptr},
    };
    // Set up before the first request, so that the log checks at the end cover every case in the
    // table.
    testing_support::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base =
            c.path ? server.Url() : "https://127.0.0.1:" + std::to_string(closed.port());
        const ScopedConfig config(net_testing::LoopbackConfig(base, certs_->ca_file()));
        BackendRequest request =
            BackendRequest::Get(base + (c.path ? c.path : "/api/login"), SignedIn());
        // Short limits make the held answer time out, long before the 60 seconds that Finish
        // allows.
        request.SetTimeouts(5s, 800ms);
        Finish(request);
        std::optional<AuthorizeResponse> record;
        EXPECT_EQ(request.Classify(record), c.outcome) << request.Result().error;
        // A record exists only for Success and Refused. An HTTP error or an unreadable body leaves
        // the optional empty.
        ASSERT_EQ(record.has_value(), c.message != nullptr);
        if (record) {
            EXPECT_EQ(record->message, c.message);
        }
    }
    // The /hold handler is still waiting although its client gave up; this lets it return.
    server.Release();
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "cannot be read as AuthorizeResponse"));
    // Neither the key, the token nor the text of an unreadable body may reach the log. "token=abc"
    // is from the HTML answer above, which does cause a warning.
    for (const auto& [level, line] : log.lines()) {
        EXPECT_EQ(line.find("token=abc"), std::string::npos) << line;
        EXPECT_EQ(line.find(kTestApiKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
}

TEST_F(BackendRequestTest, WithoutAnApiKeyNothingIsSent) {
    HttpsServer server(certs_->server_cert(), certs_->server_key());
    ASSERT_TRUE(server.Start());
    game::Config unconfigured = net_testing::LoopbackConfig(server.Url(), certs_->ca_file());
    unconfigured.api_key.clear();
    const ScopedConfig config(unconfigured);
    testing_support::LogCapture log;
    BackendRequest request =
        BackendRequest::Post(DormakelAPI::Current().LOGIN_URL, {{"u", "0"}}, std::nullopt);
    // Send is called directly and not through Finish, to show that the request is done as soon as
    // Send returns, with no worker to wait for.
    request.Send();
    EXPECT_TRUE(request.IsDone());
    std::optional<AuthorizeResponse> record;
    EXPECT_EQ(request.Classify(record), BackendOutcome::NoAnswer);
    // Lets any background job end before the server's count is read; otherwise a late request
    // could slip past the check for zero.
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle(10.0));
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "not configured"));
}

// A screen component that asks the backend and notes what came back.
class Asker : public engine::Component {
    DK_COMPONENT(Asker)
  public:
    std::string url;
    std::shared_ptr<int> resumed = std::make_shared<int>(0);  // outlives the component
    BackendOutcome outcome = BackendOutcome::NoAnswer;

    // The request is a local of the coroutine, so it lives in the coroutine's frame and goes when
    // the routine is dropped. The counter rises only if the code after co_await runs.
    engine::Routine Ask() {
        BackendRequest request = BackendRequest::Get(url, SignedIn());
        co_await request.Send();
        std::optional<AuthorizeResponse> record;
        outcome = request.Classify(record);
        ++*resumed;
    }
};

TEST_F(BackendRequestTest, TheRoutineResumesOnTheMainThreadOrNotAtAllIfItsOwnerWent) {
    HttpsServer server(certs_->server_cert(), certs_->server_key());
    server.http().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        server.WaitForRelease();
        res.set_content(R"({"status":6})", "application/json");
    });
    server.http().Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":6})", "application/json");
    });
    ASSERT_TRUE(server.Start());
    const ScopedConfig config(net_testing::LoopbackConfig(server.Url(), certs_->ca_file()));
    testing_support::TestRuntime t;

    auto& kept = t.rt().CreateObject("Kept")->AddComponent<Asker>();
    kept.url = server.Url("/ok");
    kept.StartRoutine(kept.Ask());
    t.Frame();  // the request ends before the frame begins; the routine resumes in it
    EXPECT_EQ(*kept.resumed, 1);
    EXPECT_EQ(kept.outcome, BackendOutcome::Success);

    engine::GameObject* going = t.rt().CreateObject("Going");
    auto& asker = going->AddComponent<Asker>();
    asker.url = server.Url("/hold");
    asker.StartRoutine(asker.Ask());
    // Taken while the component still exists. Destroy ends the component, and this copy keeps the
    // counter readable afterwards.
    const std::shared_ptr<int> resumed = asker.resumed;
    ASSERT_EQ(engine::BackgroundJobs::Running(), 1) << "the request is in flight";
    t.rt().Destroy(going);  // the routine and its request go while the server holds the answer
    server.Release();
    // Frames enough for a routine to resume if it were still there; the count must stay at 0 all
    // the same.
    t.Frames(3);
    EXPECT_EQ(*resumed, 0);
    EXPECT_EQ(*kept.resumed, 1);
    EXPECT_EQ(engine::BackgroundJobs::Running(), 0);
    // Both requests reached the server, so the silence of the second comes from the dropped
    // routine and not from a request that was never sent.
    EXPECT_EQ(server.requests(), 2);
}

}  // namespace
