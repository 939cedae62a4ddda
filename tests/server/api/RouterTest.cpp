// The route table: exact paths, HEAD through a GET without effects, 404 and 405 with a JSON body,
// and a handler that throws answered with 500 and logged without what the exception says.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ServiceHarness.h"
#include "server/Router.h"

namespace api_test {
namespace {

TEST(Router, AnswersEveryRequestWithAStatusAndABody) {
    server::Router router;
    router.Get("/page", "page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("page", "text/plain");
    });
    router.Post("/form", "form", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_content(req.body, "text/plain");
    });
    router.Add("GET", "/acts", "acting GET", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("acted", "text/plain");
    });
    router.Get("/throws", "thrower", [](const httplib::Request&, httplib::Response&) {
        throw std::runtime_error("invalid byte in password=hunter2hunter2");
    });
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body_part;
    };
    const std::vector<Case> cases = {
        {"GET", "/page", 200, "page"},
        {"HEAD", "/page", 200, "page"},  // the server leaves the body out
        {"GET", "/acts", 200, "acted"},
        {"HEAD", "/acts", 405, "method not allowed"},  // a GET with effects is not run by HEAD
        {"POST", "/form", 201, "sent"},
        {"POST", "/page", 405, "method not allowed"},
        {"GET", "/form", 405, "method not allowed"},
        {"GET", "/page/", 404, "no such endpoint"},
        {"GET", "/Page", 404, "no such endpoint"},
        {"GET", "/throws", 500, "Internal error."},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.body = "sent";
        httplib::Response res;
        router.Dispatch(req, res);
        EXPECT_EQ(res.status, c.status);
        EXPECT_NE(res.body.find(c.body_part), std::string::npos) << res.body;
    }
    EXPECT_EQ(log.CountContaining("thrower: request failed"), 1u);
    EXPECT_EQ(log.CountContaining("hunter2"), 0u);
    EXPECT_EQ(log.CountContaining("refused request (HTTP 404)"), 2u);
}

}  // namespace
}  // namespace api_test
