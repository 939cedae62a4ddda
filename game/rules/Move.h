#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace game {

// One move of either side; also the three-letter code that travels between online peers.
class Move {
  public:
    int FromPositon = -1;     // -1: a goat placed from the hand
    int ToPosition = -1;      // -1: the no-move value
    int KilledPosition = -1;  // -1: nothing captured

    constexpr Move() = default;
    constexpr Move(int fromPositon, int toPosition, int killedPosition)
        : FromPositon(fromPositon), ToPosition(toPosition), KilledPosition(killedPosition) {}

    // The value the search answers when it found nothing to play.
    static constexpr Move None() { return Move(-1, -1, -1); }

    std::string Encode() const;
    static char ToChar(int x);
    // Checks the length only: a character outside "A".."Z" decodes to a number outside -1..24,
    // so a caller that takes a code from outside must check the spots before using them.
    static std::optional<Move> Decode(std::string_view text);

    friend constexpr bool operator==(const Move&, const Move&) = default;
};

}  // namespace game
