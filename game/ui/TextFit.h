#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/scene/Math.h"

// How much room a text takes, and how it is made to fit a box on one line.
namespace game::text_fit {

// The renderer sets texts in DejaVu Sans; these are the advance widths of its bold
// face for ' ' to '~', in 1/2048 em. The regular face is narrower in every one, so they serve
// for both. Anything outside the table counts a whole em.
inline constexpr std::array<uint16_t, 95> kBoldAdvance = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716, 778,  850,  778,  748,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 819,  819,  1716, 1716, 1716, 1188,
    2048, 1585, 1561, 1503, 1700, 1399, 1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741,
    1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936,  748,  936,  1716, 1024,
    1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,  1362, 702,  2134, 1458, 1407,
    1466, 1466, 1010, 1219, 979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716};
// Height of a line of text, in font sizes.
inline constexpr float kLineHeight = 2384.0f / 2048.0f;
// Share of the room a fitted text may take: glyphs are hinted to whole pixels, which widens a
// line by a few hundredths at some sizes.
inline constexpr float kFitSlack = 0.92f;

// Width of `text` set on one line at `fontSize`.
inline float TextWidth(std::string_view text, float fontSize) {
    float units = 0.0f;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte of a UTF-8 sequence
        units += c >= 0x20 && c < 0x7F ? kBoldAdvance[c - 0x20] : 2048.0f;
    }
    return units / 2048.0f * fontSize;
}

// The largest font size up to `preferred` at which `text` stays on one line inside `room`.
inline float FitFontSize(std::string_view text, float preferred, engine::Vec2 room) {
    float size = std::min(preferred, room.y / kLineHeight);
    const float width = TextWidth(text, size);
    if (width > room.x * kFitSlack) size *= room.x * kFitSlack / width;
    return std::max(1.0f, size);
}

// A text as it is shown in a box: its size, and the text itself (cut, when it had to be).
struct FittedLine {
    std::string text;
    float fontSize;
};

// `text` on one line inside `room`: at `preferred` size if it fits there, else scaled down, but
// not below `smallest`; what is still too wide then is cut after whole characters and ends with
// an ellipsis.
FittedLine FitLine(std::string_view text, float preferred, float smallest, engine::Vec2 room);

}  // namespace game::text_fit
