/*
 * Sends real HTTPS requests to servers on the loopback address and checks the outcome, status,
 * body and error text that come back. The fixture registers its routes, starts the server and
 * offers Run(), which sends a request and waits for the background worker to finish. The servers
 * count the requests that get through to them, which is how the tests tell a request stopped early
 * from one that was answered. A route that blocks until it is released keeps a request in flight
 * for the timeout and drop tests.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>

#include "LoopbackHttpsTest.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/net/HttpClient.h"

namespace engine {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the enum's own
// namespace; without it a failed comparison would not print the outcome's name.
inline void PrintTo(HttpOutcome outcome, std::ostream* os) {
    *os << HttpOutcomeName(outcome);
}
}  // namespace engine

namespace {

using engine::HttpOutcome;
using engine::HttpRequest;
using engine::HttpResult;
using namespace std::chrono_literals;
using net_testing::HttpsServer;

// Sent as header values and then searched for in the error texts, which must not repeat them.
constexpr const char* kSecretKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecretToken = "TKPX2026-token-9f8e7d";

class HttpClientTest : public net_testing::LoopbackHttpsTest {
  protected:
    void SetUp() override {
        // An ASSERT in the base SetUp only returns from that function; this wrapper stops here
        // too, before server_ is used.
        ASSERT_NO_FATAL_FAILURE(LoopbackHttpsTest::SetUp());
        auto& http = server_->http();
        http.Get("/status500", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("{\"status\":6,\"message\":\"not for you\"}", "application/json");
        });
        http.Get("/empty",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        http.Get("/refusal", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"status\":3,\"message\":\"Wrong password\"}", "application/json");
        });
        http.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // One byte over the cap, the smallest body that must be refused.
            res.set_content(std::string(HttpRequest::kMaxResponseBody + 1, 'x'), "text/plain");
        });
        // Blocks the server's handler until a test calls Release(), so the test decides when, or
        // whether, the answer comes.
        http.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            server_->WaitForRelease();
            res.set_content("late", "text/plain");
        });
        http.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        // Started last, so all routes exist before the first connection is accepted.
        ASSERT_TRUE(server_->Start());
    }

    // Sends and waits (bounded) for the worker; the request is done afterwards.
    static HttpResult Run(HttpRequest& request) {
        request.Send();
        // An EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(engine::BackgroundJobs::WaitIdle(60.0)) << "the request never ended";
        EXPECT_TRUE(request.IsDone());
        return request.Result();
    }

    engine::HttpOptions Trusting() const {
        engine::HttpOptions o;
        // Names the CA that signed the test server's certificate; without it the handshake fails.
        o.ca_file = certs_->ca_file();
        return o;
    }
};

// One row of the outcome table. The URL is a function, so it is built when its case runs.
struct OutcomeCase {
    const char* what;
    std::function<std::string()> url;
    HttpOutcome outcome;
    long status;
    const char* body;        // expected body; nullptr: not checked
    const char* error_part;  // expected in the error text; nullptr: error empty
    bool reaches_server;
};

TEST_F(HttpClientTest, EveryOutcomeClassFromARealServer) {
    // Holds a port on which nothing listens, so the connection is refused and no other process can
    // take the port meanwhile.
    net_testing::ClosedPort closed;
    // Its certificate has the same names and form as the good one but comes from another CA, so
    // the issuer alone decides the result.
    HttpsServer rogue(certs_->rogue_cert(), certs_->rogue_key());
    ASSERT_TRUE(rogue.Start());
    // Status 0 means that no HTTP answer was received. An HTTP error keeps its status and body,
    // while an answer over the cap keeps its status 200 but gives up the body. A "status":3 inside
    // the JSON is the application's matter and still counts as Success.
    const OutcomeCase cases[] = {
        {"refused connection", [&] { return "https://127.0.0.1:" + std::to_string(closed.port()); },
         HttpOutcome::ConnectionFailure, 0, "", "connect", false},
        {"server error keeps its body", [this] { return server_->Url("/status500"); },
         HttpOutcome::HttpError, 500, "{\"status\":6,\"message\":\"not for you\"}", "500", true},
        {"empty answer", [this] { return server_->Url("/empty"); }, HttpOutcome::Success, 200, "",
         nullptr, true},
        {"refusal is a success of the transport", [this] { return server_->Url("/refusal"); },
         HttpOutcome::Success, 200, "{\"status\":3,\"message\":\"Wrong password\"}", nullptr, true},
        {"answer over the cap", [this] { return server_->Url("/huge"); },
         HttpOutcome::DataProcessingFailure, 200, "", "larger than", true},
        {"unknown path", [this] { return server_->Url("/nothing-here"); }, HttpOutcome::HttpError,
         404, nullptr, "404", true},
        {"certificate from another CA", [&] { return rogue.Url("/refusal"); },
         HttpOutcome::ConnectionFailure, 0, "", "SSL", false},
        {"plain http is never spoken",
         [this] { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/refusal"; },
         HttpOutcome::ConnectionFailure, 0, "", "http", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Adds up both servers, since a case may address either one.
        const int seen_before = server_->requests() + rogue.requests();
        HttpRequest request = HttpRequest::Get(c.url());
        request.SetHeader("API-KEY", kSecretKey);
        request.SetHeader("API-ACCESS-TOKEN", kSecretToken);
        request.SetOptions(Trusting());
        const HttpResult r = Run(request);
        EXPECT_EQ(r.outcome, c.outcome) << r.error;
        EXPECT_EQ(r.status, c.status);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        if (c.error_part) {
            EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
        } else {
            EXPECT_EQ(r.error, "");
        }
        EXPECT_EQ(r.error.find(kSecretKey), std::string::npos);
        // "token" is a part of kSecretToken, so a shortened copy of it would be noticed as well.
        EXPECT_EQ(r.error.find("token"), std::string::npos) << r.error;
        // A handshake that fails ends before any HTTP request is read, so the count stays the same
        // although a connection was made.
        EXPECT_EQ(server_->requests() + rogue.requests() > seen_before, c.reaches_server);
    }
}

TEST_F(HttpClientTest, WithoutTheConfiguredCaTheSystemStoreRefusesTheTestServer) {
    // No options are set, so the test CA is unknown to the client.
    HttpRequest request = HttpRequest::Get(server_->Url("/refusal"));
    const HttpResult r = Run(request);
    EXPECT_EQ(r.outcome, HttpOutcome::ConnectionFailure) << r.error;
    EXPECT_EQ(server_->requests(), 0);
}

TEST_F(HttpClientTest, AServerThatNeverAnswersEndsByTheTimeout) {
    HttpRequest request = HttpRequest::Get(server_->Url("/hold"));
    engine::HttpOptions options = Trusting();
    // Longer than the total limit on purpose: it is the 800 ms that must end the request.
    options.connect_timeout = 5s;
    options.total_timeout = 800ms;
    request.SetOptions(options);
    const HttpResult r = Run(request);
    // Only after the result is in, so that "late" cannot arrive in time; it also frees the handler
    // that is still waiting.
    server_->Release();
    EXPECT_EQ(r.outcome, HttpOutcome::ConnectionFailure);
    EXPECT_EQ(r.body, "");
    EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentAsBuiltNeverReachTheNetwork) {
    struct Case {
        const char* what;
        std::function<HttpRequest(const std::string&)> make;
    };
    const Case cases[] = {
        {"body over the cap",
         [](const std::string& url) {
             return HttpRequest::Post(url, std::string(HttpRequest::kMaxRequestBody + 1, 'a'),
                                      "application/x-www-form-urlencoded");
         }},
        {"line break in a header value",
         [](const std::string& url) {
             HttpRequest r = HttpRequest::Get(url);
             // Written out as it stands, this value would end the header line and start a second
             // header, X-Admin.
             r.SetHeader("USER-ID", "42\r\nX-Admin: 1");
             return r;
         }},
        {"line break in a header name",
         [](const std::string& url) {
             HttpRequest r = HttpRequest::Get(url);
             r.SetHeader("X\nY", "1");
             return r;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest request = c.make(server_->Url("/echo"));
        request.SetOptions(Trusting());
        request.Send();
        // Checked right after Send() with no wait between, so the refusal must happen inside
        // Send().
        ASSERT_TRUE(request.IsDone()) << "finished at once, without a worker";
        EXPECT_EQ(request.Result().outcome, HttpOutcome::DataProcessingFailure);
        EXPECT_EQ(request.Result().error.find("X-Admin"), std::string::npos);
    }
    // Waiting first makes the zero below meaningful: no worker is left that could still reach the
    // server.
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle(10.0));
    EXPECT_EQ(server_->requests(), 0);
}

TEST_F(HttpClientTest, PostBodyArrivesByteForByteUpToTheCap) {
    // The second body is exactly at the cap and must pass, so together with the cap + 1 case above
    // the limit is inclusive. In the first, %26%2B must come back undecoded.
    for (const std::string& body :
         {std::string("a=1&b=%26%2B"), std::string(HttpRequest::kMaxRequestBody, 'z')}) {
        HttpRequest request =
            HttpRequest::Post(server_->Url("/echo"), body, "application/octet-stream");
        request.SetOptions(Trusting());
        const HttpResult r = Run(request);
        EXPECT_EQ(r.outcome, HttpOutcome::Success) << r.error;
        EXPECT_EQ(r.body, body);
    }
}

TEST_F(HttpClientTest, DroppingARequestInFlightLosesOnlyItsAnswer) {
    // Declared outside the block so that it outlives the request it came from.
    std::function<bool()> done;
    {
        HttpRequest request = HttpRequest::Get(server_->Url("/hold"));
        request.SetOptions(Trusting());
        request.Send();
        done = request.DoneCondition();
        // Cannot be done yet, because the route waits for the Release() that follows the block.
        EXPECT_FALSE(request.IsDone());
    }  // the caller goes while the worker waits for the server
    server_->Release();
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle(60.0));
    EXPECT_TRUE(done()) << "the condition keeps its own share of the state";
}

}  // namespace
