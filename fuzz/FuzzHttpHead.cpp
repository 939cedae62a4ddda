// Request heads as the service reads them off a connection: any bytes are framed or refused,
// and where a request ends depends on its own bytes only, never on what follows it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "server/HttpFraming.h"

namespace {

constexpr size_t kMaxBody = 64 * 1024;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "request framing invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    server::http::Head head;
    server::http::Refusal refusal;
    switch (server::http::ParseHead(in, kMaxBody, head, refusal)) {
        case server::http::Parse::kNeedMore:
            Require(size <= server::http::kMaxHeadBytes, "waits past the head limit");
            break;
        case server::http::Parse::kRefused:
            Require(refusal.status >= 400 && refusal.status < 600, "refusal status");
            Require(refusal.reason != nullptr && *refusal.reason != '\0', "refusal reason");
            break;
        case server::http::Parse::kComplete: {
            Require(head.head_bytes <= size, "head past the input");
            Require(head.content_length <= kMaxBody, "body over the limit");
            Require(head.method == "GET" || head.method == "HEAD" || head.method == "POST",
                    "unserved method");
            Require(!head.path.empty() && head.path.front() == '/', "path");
            // The same head alone, without what followed it, frames the same request.
            server::http::Head alone;
            Require(server::http::ParseHead(in.substr(0, head.head_bytes), kMaxBody, alone,
                                            refusal) == server::http::Parse::kComplete,
                    "head alone not complete");
            Require(
                alone.head_bytes == head.head_bytes && alone.content_length == head.content_length,
                "framing depends on later bytes");
            break;
        }
    }
    return 0;
}
