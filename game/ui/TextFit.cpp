#include "game/ui/TextFit.h"

namespace game::text_fit {

namespace {
constexpr std::string_view kEllipsis = "\u2026";
}  // namespace

FittedLine FitLine(std::string_view text, float preferred, float smallest, engine::Vec2 room) {
    const float size = FitFontSize(text, preferred, room);
    if (size >= smallest || text.empty()) return {std::string(text), size};
    const float width = room.x * kFitSlack;
    std::string_view kept = text;
    while (!kept.empty() &&
           TextWidth(std::string(kept) + std::string(kEllipsis), smallest) > width) {
        // Drop one whole character: its continuation bytes, then its first byte.
        size_t end = kept.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80)
            --end;
        kept = kept.substr(0, end);
    }
    return {std::string(kept) + std::string(kEllipsis), smallest};
}

}  // namespace game::text_fit
