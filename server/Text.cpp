/*
 * Checks and reshapes text byte by byte, with no state kept between calls. One decoder both counts
 * UTF-16 units and rejects malformed UTF-8, and the username, password and email checks end by
 * calling it, so broken encoding fails them all. The avatar check, the splitter and the HTML
 * escaper look only at bytes and do not test the encoding.
 */
#include "server/Text.h"

#include <cstdint>

namespace server::text {

std::optional<size_t> Utf16Length(std::string_view utf8) {
    size_t units = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (lead < 0x80) {
            // Bytes 0x80 to 0xC1 match no branch here: they are continuation bytes, or leads that
            // could only start an overlong form.
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text must be caught here, before the loop below
        // reads its continuation bytes.
        if (i + extra >= utf8.size() && extra > 0) return std::nullopt;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        // Code points from 0x10000 up take a surrogate pair, so F0 9F 98 80 (U+1F600) counts as 2.
        units += cp >= 0x10000 ? 2 : 1;
        i += extra + 1;
    }
    return units;
}

bool IsValidUsername(std::string_view name) {
    for (char ch : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the control
        // character test without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '#') return false;
    }
    const auto units = Utf16Length(name);
    return units && *units >= 6 && *units <= 13;
}

bool IsPlausibleEmail(std::string_view email) {
    if (email.empty() || email.size() > 254) return false;
    for (char ch : email) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    const size_t at = email.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == email.size()) return false;
    if (email.find('@', at + 1) != std::string_view::npos) return false;
    return Utf16Length(email).has_value();
}

bool IsAcceptablePassword(std::string_view password) {
    const auto units = Utf16Length(password);
    return units && *units >= 8;
}

bool IsAvatarCode(std::string_view code) {
    if (code.size() < 3 || code.size() > 4 || code.substr(0, 2) != "dk") return false;
    const std::string_view digits = code.substr(2);
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    // "dk05" stops here, while the single digit in "dk0" is allowed.
    if (digits.size() == 2 && digits[0] == '0') return false;
    const int number =
        digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + digits[1] - '0';
    return number <= 30;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        // The separator must not be empty, or start would never advance. The parts are views into
        // text and stay valid only as long as its storage does.
        start = at + separator.size();
    }
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace server::text
