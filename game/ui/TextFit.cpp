#include "game/ui/TextFit.h"

namespace game::text_fit {

namespace {
constexpr std::string_view kEllipsis = "\u2026";
}  // namespace

FittedLine FitLine(std::string_view text, float preferred, float smallest, engine::Vec2 room) {
    const float size = FitFontSize(text, preferred, room);
    if (size >= smallest || text.empty()) return {std::string(text), size};
    // Whole characters from the start for as long as they leave room for the ellipsis; one pass,
    // so a text of any length costs its length once.
    const float width = room.x * kFitSlack - TextWidth(kEllipsis, smallest);
    float used = 0.0f;
    size_t kept = 0;
    for (size_t i = 0; i < text.size();) {
        size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        used += TextWidth(text.substr(i, next - i), smallest);
        if (used > width) break;
        kept = next;
        i = next;
    }
    return {std::string(text.substr(0, kept)) + std::string(kEllipsis), smallest};
}

}  // namespace game::text_fit
