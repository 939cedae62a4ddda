#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/rules/Dormakel.h"
#include "game/rules/MatchRules.h"

namespace server {

using game::MoveVerdict;

// The service's own position of one match, kept as text in the session record so that any
// service instance can continue the match.
class MatchBoard {
  public:
    MatchBoard() = default;

    // "b1:" then the 25 spot entries (piece index or "-") joined by ",", then goats killed,
    // goats in hand and the last boarded goat, each after ":".
    std::string Serialise() const;
    // Nothing unless the text is a consistent position: a stored text is outside input too.
    static std::optional<MatchBoard> Parse(std::string_view text);

    // "t", "g" or "x" per spot, as the game sends its board.
    std::string SpotMapString() const;

    // Checks `code` as a move of `side` (GOAT or TIGER) and applies it when it is legal; a code
    // that is not three letters "A".."Z" is BadCode.
    MoveVerdict Apply(int side, std::string_view code);
    // The rules core's end test; run after every applied move.
    std::optional<game::Dormakel::Win> CheckGameOver();

    int goatsKilled() const { return rules_.goatsKilled; }
    int goatsInHand() const { return rules_.goatsInHand; }

  private:
    game::MatchRules rules_;
};

}  // namespace server
