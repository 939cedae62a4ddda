#pragma once

#include <cassert>
#include <string_view>

#include "game/rules/MatchRules.h"
#include "game/rules/VirtualBoard.h"

namespace game::testing {

// A position drawn as five rows of "T" (tiger), "G" (goat) and "." (empty), spaces and "/"
// ignored, spot 0 first. Tigers get the piece indices 0, 1, ... and goats 4, 5, ... in spot order.
inline std::array<int, Dormakel::SPOT_COUNT> SpotMap(std::string_view rows) {
    std::array<int, Dormakel::SPOT_COUNT> map{};
    int spot = 0;
    int nextTiger = 0;
    int nextGoat = Dormakel::TIGER_COUNT;
    for (char c : rows) {
        if (c == ' ' || c == '\n' || c == '/') continue;
        assert(spot < Dormakel::SPOT_COUNT);
        map[spot++] = c == 'T' ? nextTiger++ : c == 'G' ? nextGoat++ : Dormakel::BLANK;
    }
    assert(spot == Dormakel::SPOT_COUNT);
    return map;
}

inline int GoatsOnBoard(const std::array<int, Dormakel::SPOT_COUNT>& map) {
    int goats = 0;
    for (int entry : map)
        goats += entry >= Dormakel::TIGER_COUNT ? 1 : 0;
    return goats;
}

// A search board of the drawn position; the last goat placed is the highest index drawn.
inline VirtualBoard Board(std::string_view rows, int turn, int goatsInHand, int goatsKilled) {
    VirtualBoard board(SpotMap(rows));
    board.turn = turn;
    board.goatsInHand = goatsInHand;
    board.goatsKilled = goatsKilled;
    board.lastBoarded = 3 + GoatsOnBoard(board.spotMap);
    return board;
}

inline void SetPosition(MatchRules& rules, std::string_view rows, int goatsInHand,
                        int goatsKilled) {
    rules.Reset();
    rules.spotsMap = SpotMap(rows);
    rules.goatsInHand = goatsInHand;
    rules.goatsKilled = goatsKilled;
    rules.lastBoardedGoat = 3 + GoatsOnBoard(rules.spotsMap);
}

}  // namespace game::testing
