#pragma once

#include <array>
#include <atomic>
#include <initializer_list>
#include <string_view>

namespace game {

// Targets reachable from one spot, in the fixed order every scan over a row follows.
struct SpotList {
    std::array<int, 8> spots{};
    int count = 0;

    constexpr SpotList() = default;
    constexpr SpotList(std::initializer_list<int> list) {
        for (int spot : list)
            spots[count++] = spot;
    }
    constexpr const int* begin() const { return spots.data(); }
    constexpr const int* end() const { return spots.data() + count; }
    constexpr int size() const { return count; }
    constexpr int operator[](int i) const { return spots[i]; }
    constexpr bool Contains(int spot) const {
        for (int i = 0; i < count; ++i) {
            if (spots[i] == spot) return true;
        }
        return false;
    }
};

// The shared vocabulary of the game: board tables, codes, results and the run-wide fields
// through which the menus tell a match screen what to play.
class Dormakel {
  public:
    Dormakel() = delete;

    static constexpr int SPOT_COUNT = 25;
    static constexpr int PIECE_COUNT = 24;
    static constexpr int TIGER_COUNT = 4;
    static constexpr int GOAT_COUNT = 20;

    static constexpr int BLANK = -1;
    static constexpr int RESERVED_SPOT = -2;

    static constexpr int GOAT = 1;
    static constexpr int TIGER = 2;

    static constexpr int TWOPLAYERGAME = 0;
    static constexpr int GOATGAME = 1;
    static constexpr int TIGERGAME = 2;

    static constexpr int EASY = 0;
    static constexpr int MEDIUM = 1;
    static constexpr int HARD = 2;
    static constexpr int PERFECT = 3;

    static constexpr int OFFLINE = 6;
    static constexpr int ONLINE_PRIVATE = 7;
    static constexpr int ONLINE_AUTOMATCH = 8;

    static constexpr int OK = 6;
    static constexpr int AUTOMATCHED = 7;
    static constexpr int WAIT = 8;
    static constexpr int CHAL = 9;
    static constexpr int SURRENDER = 10;
    static constexpr int NEW_SCORE = 11;

    static constexpr int OPPONENT_DIDNT_MOVE = 0;
    static constexpr int OPPONENT_QUIT = 1;
    static constexpr int TRAPPED_TIGERS = 2;
    static constexpr int FIVE_GOATS_KILLED = 3;
    static constexpr int DIDNT_MOVE = 4;
    static constexpr int QUIT = 5;

    static constexpr std::array<std::string_view, 6> GameOverReason = {
        "Opponent didn't move. Time up.",
        "Opponent quit the game.",
        "Tigers are trapped.",
        "Five goats killed.",
        "You didn't move. Time up",
        "You quit the game.",
    };

    // Row f: the spots one step away from f, ascending.
    static constexpr std::array<SpotList, SPOT_COUNT> VALID_MOVE_MAP = {{
        {1, 5, 6},
        {0, 2, 6},
        {1, 3, 6, 7, 8},
        {2, 4, 8},
        {3, 8, 9},
        {0, 6, 10},
        {0, 1, 2, 5, 7, 10, 11, 12},
        {2, 6, 8, 12},
        {2, 3, 4, 7, 9, 12, 13, 14},
        {4, 8, 14},
        {5, 6, 11, 15, 16},
        {6, 10, 12, 16},
        {6, 7, 8, 11, 13, 16, 17, 18},
        {8, 12, 14, 18},
        {8, 9, 13, 18, 19},
        {10, 16, 20},
        {10, 11, 12, 15, 17, 20, 21, 22},
        {12, 16, 18, 22},
        {12, 13, 14, 17, 19, 22, 23, 24},
        {14, 18, 24},
        {15, 16, 21},
        {16, 20, 22},
        {16, 17, 18, 21, 23},
        {18, 22, 24},
        {18, 19, 23},
    }};

    // Row f: the landing spots of the jumps from f, ascending; the captured spot is (f + t) / 2.
    static constexpr std::array<SpotList, SPOT_COUNT> VALID_JUMP_MAP = {{
        {2, 10, 12},
        {3, 11},
        {0, 4, 10, 12, 14},
        {1, 13},
        {2, 12, 14},
        {7, 15},
        {8, 16, 18},
        {5, 9, 17},
        {6, 16, 18},
        {7, 19},
        {0, 2, 12, 20, 22},
        {1, 13, 21},
        {0, 2, 4, 10, 14, 20, 22, 24},
        {3, 11, 23},
        {2, 4, 12, 22, 24},
        {5, 17},
        {6, 8, 18},
        {7, 15, 19},
        {6, 8, 16},
        {9, 17},
        {10, 12, 22},
        {11, 23},
        {10, 12, 14, 20, 24},
        {13, 21},
        {12, 14, 22},
    }};

    static constexpr bool IsSpot(int spot) { return spot >= 0 && spot < SPOT_COUNT; }

    // The one trapped test behind both boards: `typeAt(spot)` answers BLANK, GOAT or TIGER
    // (anything else counts as occupied and as no goat).
    template <typename TypeAt>
    static constexpr bool TigerHasMoveAt(int spot, const TypeAt& typeAt) {
        for (int to : VALID_MOVE_MAP[spot]) {
            if (typeAt(to) == BLANK) return true;
        }
        for (int to : VALID_JUMP_MAP[spot]) {
            if (typeAt(to) == BLANK && typeAt((spot + to) / 2) == GOAT) return true;
        }
        return false;
    }

    // Result of a finished game.
    struct Win {
        int Winner;
        int Reason;
        constexpr Win(int winner, int reason) : Winner(winner), Reason(reason) {}
        friend constexpr bool operator==(const Win&, const Win&) = default;
    };

    // Written by the menus before a match scene loads; read by the match screens.
    static inline int gameType = GOATGAME;
    static inline int gameMode = OFFLINE;
    static inline int difficulty = EASY;
    // Read by the advertising layer's threads too.
    static inline std::atomic<bool> IsTelemetryReady{false};
};

}  // namespace game
