/*
 * Turns key and value pairs into a form body and back. Join passes both halves of a pair through
 * Encode, so the only bare "&" and "=" in its output are separators, and Decode can split first
 * and unescape each piece afterwards. One malformed escape discards the whole decoded body.
 */
#include "engine/net/FormCodec.h"

namespace engine::form {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> DecodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" fails because 0 + 2 >= 2, while "%41"
            // gives 4 * 16 + 1 = 65, an "A".
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string Encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        // Unsigned, since a negative char would shift to a negative index into kHex; byte 0xC3
        // gives 12 and 3, hence "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string Join(const Fields& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        // Even an empty pair leaves a "=" behind, so out is empty only before the first pair.
        if (!out.empty()) out.push_back('&');
        out += Encode(key);
        out.push_back('=');
        out += Encode(value);
    }
    return out;
}

std::optional<Fields> Decode(std::string_view body) {
    Fields fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        // Empty pieces are skipped: "a=1&&b=2" gives two pairs, an empty body none.
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // Only the first "=" splits, so "a=b=c" gives "a" and "b=c".
            auto key = DecodeComponent(pair.substr(0, eq));
            auto value = DecodeComponent(eq == std::string_view::npos ? std::string_view{}
                                                                      : pair.substr(eq + 1));
            if (!key || !value) return std::nullopt;
            fields.emplace_back(std::move(*key), std::move(*value));
        }
        start = end + 1;
    }
    return fields;
}

}  // namespace engine::form
