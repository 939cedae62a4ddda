// Where a request ends: the strict reading that keeps one request from hiding in another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/HttpFraming.h"

namespace api_test {
namespace {

using server::http::Head;
using server::http::Parse;
using server::http::ParseHead;
using server::http::Refusal;

constexpr size_t kMaxBody = 64 * 1024;

TEST(HttpFraming, ReadsOrRefusesEachHeadAsSoonAsItCan) {
    struct Case {
        const char* what;
        std::string in;
        Parse parse;
        int status;  // for kRefused
    };
    const std::string host = "Host: x\r\n";
    const std::vector<Case> cases = {
        {"a GET", "GET /a HTTP/1.1\r\n" + host + "\r\n", Parse::kComplete, 0},
        {"a POST with a body", "POST /a HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
         Parse::kComplete, 0},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", Parse::kComplete, 0},
        {"a stray empty line first", "\r\nGET / HTTP/1.1\r\n" + host + "\r\n", Parse::kComplete, 0},
        {"half a method", "PO", Parse::kNeedMore, 0},
        {"half a head", "GET / HTTP/1.1\r\nHost: x\r\n", Parse::kNeedMore, 0},
        {"an unknown method at once", "BREW", Parse::kRefused, 405},
        {"an unknown method", "BREW / HTTP/1.1\r\n", Parse::kRefused, 405},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\n", Parse::kRefused, 405},
        {"PUT", "PUT /api/login HTTP/1.1\r\n" + host + "\r\n", Parse::kRefused, 405},
        {"a form body read as a request", "emailAddress=a%40b&password=", Parse::kRefused, 400},
        {"a lower-case method", "get / HTTP/1.1\r\n" + host + "\r\n", Parse::kRefused, 405},
        {"two spaces", "GET  / HTTP/1.1\r\n" + host + "\r\n", Parse::kRefused, 400},
        {"a target without a slash", "GET a HTTP/1.1\r\n" + host + "\r\n", Parse::kRefused, 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", Parse::kRefused, 505},
        {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", Parse::kRefused, 400},
        {"a bare line feed in a header", "GET / HTTP/1.1\r\nHost: x\nA: b\r\n\r\n", Parse::kRefused,
         400},
        {"a folded header", "GET / HTTP/1.1\r\n" + host + " more\r\n\r\n", Parse::kRefused, 400},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", Parse::kRefused, 400},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", Parse::kRefused, 400},
        {"two Hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", Parse::kRefused, 400},
        {"Content-Length not a number",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: ten\r\n\r\n", Parse::kRefused, 400},
        {"Content-Length negative", "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n",
         Parse::kRefused, 400},
        {"Content-Length with a sign", "POST / HTTP/1.1\r\n" + host + "Content-Length: +1\r\n\r\n",
         Parse::kRefused, 400},
        {"Content-Length empty", "POST / HTTP/1.1\r\n" + host + "Content-Length:\r\n\r\n",
         Parse::kRefused, 400},
        {"Content-Length of twenty digits",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999\r\n\r\n",
         Parse::kRefused, 400},
        {"Content-Length given twice",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
         Parse::kRefused, 400},
        {"Content-Length as a list",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 3, 3\r\n\r\nabc", Parse::kRefused, 400},
        {"a body over 64 KiB", "POST / HTTP/1.1\r\n" + host + "Content-Length: 65537\r\n\r\n",
         Parse::kRefused, 413},
        {"chunked", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         Parse::kRefused, 501},
        {"chunked beside a length",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         Parse::kRefused, 501},
        {"a control byte in a value", "GET / HTTP/1.1\r\n" + host + "A: b\x01\r\n\r\n",
         Parse::kRefused, 400},
        {"a head over 16 KiB", "GET / HTTP/1.1\r\n" + host + "A: " + std::string(17000, 'a'),
         Parse::kRefused, 431},
        {"a request line over 8 KiB", "GET /" + std::string(9000, 'a'), Parse::kRefused, 414},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Head head;
        Refusal refusal;
        EXPECT_EQ(ParseHead(c.in, kMaxBody, head, refusal), c.parse);
        if (c.parse == Parse::kRefused) {
            EXPECT_EQ(refusal.status, c.status);
        }
    }
}

TEST(HttpFraming, TheHeadTellsWhereTheBodyEndsAndHowTheConnectionGoesOn) {
    struct Case {
        std::string in;
        size_t length;
        bool keep_alive;
        bool expect_continue;
        const char* path;
        const char* query;
    };
    const std::vector<Case> cases = {
        {"GET /a?t=1 HTTP/1.1\r\nHost: x\r\n\r\nGET", 0, true, false, "/a", "t=1"},
        {"POST /b HTTP/1.1\r\nhost: x\r\ncontent-length: 5\r\nConnection: close\r\n\r\nhello", 5,
         false, false, "/b", ""},
        {"POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nExpect: 100-continue\r\n\r\n", 0,
         true, true, "/c", ""},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0, true, false, "/", ""},
        {"GET / HTTP/1.0\r\n\r\n", 0, false, false, "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Head head;
        Refusal refusal;
        ASSERT_EQ(ParseHead(c.in, kMaxBody, head, refusal), Parse::kComplete) << refusal.reason;
        EXPECT_EQ(head.head_bytes, c.in.find("\r\n\r\n") + 4);
        EXPECT_EQ(head.content_length, c.length);
        EXPECT_EQ(head.keep_alive, c.keep_alive);
        EXPECT_EQ(head.expect_continue, c.expect_continue);
        EXPECT_EQ(head.path, c.path);
        EXPECT_EQ(head.query, c.query);
    }
}

}  // namespace
}  // namespace api_test
