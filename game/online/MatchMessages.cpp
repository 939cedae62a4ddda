/*
 * Checks and converts what an online match receives as text: broker topics, raw bytes, avatar
 * codes, sticker captions and HTTP answers. The functions share no state and need no order of
 * calls; input that does not fit shows in the return value.
 */
#include "game/online/MatchMessages.h"

#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "engine/net/HttpClient.h"
#include "game/protocol/MatchProtocol.h"

namespace game::match_messages {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

// "a/b" gives "b", while "a" and "a/b/c" give nothing. "a/" gives an empty type, and the part
// before the slash is not looked at.
std::optional<std::string> MessageTypeOf(std::string_view topic) {
    const size_t slash = topic.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (topic.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    return std::string(topic.substr(slash + 1));
}

// Takes length and payload bits from the lead byte, adds six bits for each continuation byte and
// then checks the code point. E2 82 AC builds 0x2, 0x82 and 0x20AC, and the three bytes are copied
// unchanged.
std::string DecodeUtf8(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            text += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // The range starts at C2 because C0 and C1 could only begin overlong forms, so
            // two-byte sequences need no later check.
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        }
        // Length 0 marks a byte that cannot start a sequence; the second test keeps the loop from
        // reading past the end of a cut-off one.
        bool ok = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            ok = IsContinuation(next);
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are malformed too.
        if (ok && length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ok = false;
        if (ok && length == 4 && (code < 0x10000 || code > 0x10FFFF)) ok = false;
        if (!ok) {
            text += kReplacement;
            // The continuation bytes behind a bad lead go with it, so one broken sequence gives
            // one mark. E2 82 41 becomes U+FFFD and "A": the byte that broke it is read afresh.
            ++i;
            while (i < bytes.size() && IsContinuation(static_cast<unsigned char>(bytes[i])))
                ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

// "dk0" and "dk30" pass; "dk07" fails on its leading zero, "dk31" on the range, and "dk3x" because
// parsing stops before the end.
bool IsShippedAvatar(std::string_view code) {
    if (code.size() < 3 || code.size() > 4 || code.substr(0, 2) != "dk") return false;
    const std::string_view digits = code.substr(2);
    if (digits.size() > 1 && digits[0] == '0') return false;
    int number = -1;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && ptr == digits.data() + digits.size() && number >= 0 && number <= 30;
}

std::string StickerPictureName(std::string_view caption) {
    std::string name;
    name.reserve(caption.size());
    for (const char ch : caption) {
        // std::tolower is undefined for negative values, which a plain char may hold for bytes
        // above 0x7F.
        const auto c = static_cast<unsigned char>(ch);
        name += (ch == ' ' || ch == '!') ? '_' : static_cast<char>(std::tolower(c));
    }
    return name;
}

// A 401 alone is not enough: the body must be a JSON object whose integer status is that code. A
// body that does not parse counts as no.
bool SignedInElsewhere(const engine::HttpResult& result) {
    if (result.outcome != engine::HttpOutcome::HttpError || result.status != 401) return false;
    const nlohmann::json body = nlohmann::json::parse(result.body, nullptr, false);
    return body.is_object() && body.contains("status") && body["status"].is_number_integer() &&
           body["status"].get<int>() == protocol::kSignedInElsewhere;
}

}  // namespace game::match_messages
