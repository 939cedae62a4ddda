#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

// Where one HTTP/1.1 request ends, read strictly: only Content-Length frames a body, and
// anything two parsers could read two ways is refused, so no request hides inside another.
namespace server::http {

inline constexpr size_t kMaxRequestLineBytes = 8 * 1024;
inline constexpr size_t kMaxHeadBytes = 16 * 1024;
inline constexpr size_t kMaxHeaderCount = 100;

struct Head {
    std::string method;
    std::string target;
    std::string path;
    std::string query;
    int minor_version = 1;
    httplib::Headers headers;
    size_t content_length = 0;
    bool keep_alive = true;
    bool expect_continue = false;
    size_t head_bytes = 0;  // from the start of the buffer through the empty line
};

// A request answered without being served; `reason` is a fixed text, safe to log and show.
struct Refusal {
    int status = 400;
    const char* reason = "";
};

enum class Parse { kNeedMore, kComplete, kRefused };

// Reads the request head at the start of `in`. kComplete fills `head`; the body is then the
// next head.content_length bytes. kRefused is decided as early as the bytes allow (an unknown
// method as soon as its name ends), since what follows cannot be framed.
Parse ParseHead(std::string_view in, size_t max_body, Head& head, Refusal& refusal);

// The reason phrase of the status codes the service answers with.
const char* ReasonPhrase(int status);

}  // namespace server::http
