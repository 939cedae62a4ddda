/*
 * Writes a move as three characters in the order from, to, killed, and reads it back: 'A' is spot
 * 0 and 'Z' is -1, so a goat placed on spot 12 is "ZMZ".
 */
#include "game/rules/Move.h"

namespace game {

char Move::ToChar(int x) {
    if (x == -1) return 'Z';
    return static_cast<char>('A' + x);
}

std::string Move::Encode() const {
    return {ToChar(FromPositon), ToChar(ToPosition), ToChar(KilledPosition)};
}

std::optional<Move> Move::Decode(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    const auto value = [](char c) {
        return c == 'Z' ? -1 : static_cast<int>(static_cast<unsigned char>(c)) - 'A';
    };
    return Move(value(text[0]), value(text[1]), value(text[2]));
}

}  // namespace game
