/*
 * Checks and splits the head of an HTTP/1.x request held in a buffer. ParseHead keeps no state
 * between calls: on kNeedMore it expects to be called again with the same bytes and more behind
 * them, and starts from the beginning. It judges the request line first, then looks for the empty
 * line that ends the head, and only then fills `head` and walks the header fields. The fields that
 * decide framing and connection reuse are interpreted on the way. A refusal during that walk
 * leaves `head` partly filled, so it counts only after kComplete.
 */
#include "server/HttpFraming.h"

#include <charconv>

namespace server::http {
namespace {

// RFC 9110 token characters.
bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 maps capitals to small letters, so one range covers both.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters by setting bit 0x20: 'C' (0x43) becomes 'c' (0x63), while '-'
        // already has the bit and stays the same.
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsServedMethod(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "POST";
}

bool IsServedPrefix(std::string_view part) {
    for (std::string_view served : {"GET", "HEAD", "POST"}) {
        // True while the bytes so far can still grow into a served method: "PO" passes, "PU" and
        // "POSTS" do not. An empty part passes as well.
        if (served.substr(0, part.size()) == part) return true;
    }
    return false;
}

Parse Refuse(Refusal& refusal, int status, const char* reason) {
    refusal.status = status;
    refusal.reason = reason;
    return Parse::kRefused;
}

// Whether a comma-separated header value lists `option`.
bool ListsOption(std::string_view value, std::string_view option) {
    // Takes one item per round: "keep-alive, Close" is first compared as "keep-alive", then as
    // "Close", which matches "close".
    while (!value.empty()) {
        const size_t comma = value.find(',');
        if (EqualsNoCase(Trim(value.substr(0, comma)), option)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

Parse ParseHead(std::string_view in, size_t max_body, Head& head, Refusal& refusal) {
    // Empty lines before a request line are allowed (a client's stray CRLF after a body).
    size_t start = 0;
    while (in.size() - start >= 2 && in[start] == '\r' && in[start + 1] == '\n')
        start += 2;
    // Bounds the skipped empty lines, so a client sending nothing but CRLF is refused in the end.
    if (start > kMaxRequestLineBytes) return Refuse(refusal, 400, "malformed request line");

    const size_t lineEnd = in.find("\r\n", start);
    const std::string_view line = in.substr(
        start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    // The method is judged as soon as it ends: a body read as a request stops here.
    const size_t space = line.find(' ');
    // Without a space yet, this is the whole line so far, perhaps only the start of a method; the
    // two checks below tell these cases apart.
    const std::string_view method = line.substr(0, space);
    if (!method.empty() && !IsToken(method)) return Refuse(refusal, 400, "malformed request line");
    if (space != std::string_view::npos && !IsServedMethod(method)) {
        return Refuse(refusal, 405, "method not allowed");
    }
    if (space == std::string_view::npos && !method.empty() && !IsServedPrefix(method)) {
        return Refuse(refusal, 405, "method not allowed");
    }
    if (lineEnd == std::string_view::npos) {
        // An unfinished line is measured too, so a client that never ends it cannot make the
        // buffer grow without limit.
        if (line.size() > kMaxRequestLineBytes) {
            return Refuse(refusal, 414, "request line too long");
        }
        if (in.size() > kMaxHeadBytes) return Refuse(refusal, 431, "header section too large");
        // A bare line feed does not end a line here. Refusing it at once spares waiting for a CRLF
        // that may not come.
        if (line.find('\n') != std::string_view::npos) {
            return Refuse(refusal, 400, "malformed request line");
        }
        return Parse::kNeedMore;
    }
    if (line.size() > kMaxRequestLineBytes) return Refuse(refusal, 414, "request line too long");

    // For a finished line with no space, such as "GET" alone, space + 1 wraps round to 0; the
    // search finds nothing and the line is refused.
    const size_t secondSpace = line.find(' ', space + 1);
    if (secondSpace == std::string_view::npos) {
        return Refuse(refusal, 400, "malformed request line");
    }
    const std::string_view target = line.substr(space + 1, secondSpace - space - 1);
    // A further space ends up in the version and fails its shape: "GET /a b HTTP/1.1" gives "b
    // HTTP/1.1", 10 characters instead of 8.
    const std::string_view version = line.substr(secondSpace + 1);
    // Only paths are served, so a full URL or "*" as target is refused.
    if (target.empty() || target.front() != '/') {
        return Refuse(refusal, 400, "malformed request line");
    }
    for (unsigned char c : target) {
        if (c <= 0x20 || c == 0x7f) return Refuse(refusal, 400, "malformed request line");
    }
    const bool versionShape = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                              version[5] >= '0' && version[5] <= '9' && version[6] == '.' &&
                              version[7] >= '0' && version[7] <= '9';
    if (!versionShape) return Refuse(refusal, 400, "malformed request line");
    // Well formed but not 1.0 or 1.1, for instance 1.2 or 2.0, gets 505 rather than 400.
    if (version[5] != '1' || version[7] > '1') {
        return Refuse(refusal, 505, "HTTP version not supported");
    }

    const size_t headersStart = lineEnd + 2;
    // `end` is where the closing empty line starts, just after the last field's CRLF. For "GET /
    // HTTP/1.0" followed by two CRLFs, lineEnd is 14, headersStart and `end` are 16 and head_bytes
    // becomes 18.
    size_t end = std::string_view::npos;
    if (in.substr(headersStart, 2) == "\r\n") {
        end = headersStart;
    } else {
        const size_t blank = in.find("\r\n\r\n", lineEnd);
        if (blank != std::string_view::npos) end = blank + 2;
    }
    if (end == std::string_view::npos) {
        if (in.size() > kMaxHeadBytes) return Refuse(refusal, 431, "header section too large");
        return Parse::kNeedMore;
    }
    if (end + 2 > kMaxHeadBytes) return Refuse(refusal, 431, "header section too large");

    // Clears what an earlier request may have left in a reused Head.
    head = Head{};
    head.method = method;
    head.target = target;
    const size_t question = target.find('?');
    head.path = target.substr(0, question);
    if (question != std::string_view::npos) head.query = target.substr(question + 1);
    head.minor_version = version[7] - '0';
    // HTTP/1.1 keeps the connection open by default, 1.0 closes it; a Connection header can change
    // this below.
    head.keep_alive = head.minor_version == 1;
    head.head_bytes = end + 2;

    bool sawLength = false;
    bool sawHost = false;
    size_t count = 0;
    for (size_t pos = headersStart; pos < end;) {
        // Always found: each field up to `end` is closed by a CRLF, and after the last one pos
        // equals `end`.
        const size_t eol = in.find("\r\n", pos);
        const std::string_view field = in.substr(pos, eol - pos);
        pos = eol + 2;
        if (++count > kMaxHeaderCount) return Refuse(refusal, 431, "header section too large");
        const size_t colon = field.find(':');
        // No space before the colon and no folded lines: parsers disagree on both.
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) {
            return Refuse(refusal, 400, "malformed header");
        }
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = Trim(field.substr(colon + 1));
        for (unsigned char c : value) {
            // Since the line was split at CRLF, this is what stops a lone CR or LF inside a value.
            // Tabs may stay.
            if ((c < 0x20 && c != '\t') || c == 0x7f) {
                return Refuse(refusal, 400, "malformed header");
            }
        }
        if (EqualsNoCase(name, "Content-Length")) {
            size_t length = 0;
            const auto [ptr, ec] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // A second Content-Length is refused even if it repeats the first. The number must
            // fill the whole value, so "12, 12" and "+5" fail, and 18 digits always fit 64 bits.
            if (sawLength || value.empty() || value.size() > 18 || ec != std::errc() ||
                ptr != value.data() + value.size()) {
                return Refuse(refusal, 400, "bad Content-Length");
            }
            if (length > max_body) return Refuse(refusal, 413, "body over 64 KiB");
            sawLength = true;
            head.content_length = length;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            // Refused whatever the coding, because only Content-Length may say where the body
            // ends.
            return Refuse(refusal, 501, "transfer codings are not accepted");
        } else if (EqualsNoCase(name, "Host")) {
            if (sawHost) return Refuse(refusal, 400, "malformed header");
            sawHost = true;
        } else if (EqualsNoCase(name, "Connection")) {
            if (ListsOption(value, "close")) head.keep_alive = false;
            if (head.minor_version == 0 && ListsOption(value, "keep-alive")) head.keep_alive = true;
        } else if (EqualsNoCase(name, "Expect")) {
            head.expect_continue = EqualsNoCase(value, "100-continue");
        }
        // Interpreted fields are stored as well, and repeated names keep all their values.
        head.headers.emplace(std::string(name), std::string(value));
    }
    // Can only be decided after the last field; HTTP/1.0 requests may leave Host out.
    if (head.minor_version == 1 && !sawHost) return Refuse(refusal, 400, "no Host header");
    return Parse::kComplete;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 422:
            return "Unprocessable Content";
        case 425:
            return "Too Early";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // A code not listed still gets a phrase, so the result is never null: 302 gives "OK",
            // 502 gives "Error".
            return status < 400 ? "OK" : "Error";
    }
}

}  // namespace server::http
