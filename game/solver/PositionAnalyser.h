#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/rules/Move.h"
#include "game/solver/BoardMasks.h"
#include "game/solver/MovementTable.h"
#include "game/solver/PlacementTable.h"

namespace game::solver {

// A value that may not be known: the movement phase without a table, or a placement position
// the search could not finish in its time.
struct Verdict {
    bool known = false;
    Outcome outcome = Outcome::Draw;
    int plies = -1;  // to the end; -1 for a draw or where only the value is known

    static Verdict Of(TableValue v) {
        return {true, v.outcome, v.outcome == Outcome::Draw ? -1 : v.plies};
    }
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

struct MoveVerdict {
    Move move;
    Verdict after;  // the value of the position the move leads to
};

struct Analysis {
    Verdict value;
    std::vector<MoveVerdict> moves;  // every legal move of the side to move, in listed order
};

// Goats killed follow from the board and the goats in hand.
int GoatsKilled(const MaskBoard& board);
// The board after a move of the side to move (trusted to be legal).
MaskBoard Play(const MaskBoard& board, const Move& move);
// Every legal move of the side to move, in the rules core's order; empty once the game is over.
std::vector<Move> LegalMoves(const MaskBoard& board);
// The value of a finished game, or of a position the tables know (the placement table gives the
// value only); nullopt for a placement position outside them, unknown for a movement position
// without the movement table.
std::optional<Verdict> Settled(const MaskBoard& board, Tables tables);
// "tigers", "goats", "draw" or "unknown".
std::string VerdictName(const Verdict& v);

// Exact values of placement positions: alpha-beta over win, draw and loss with the draw tried
// first, a transposition table keyed by the least of the eight symmetric images, and the
// tables at the leaves (at once where the placement table holds the position). Not
// thread-safe: one analyser per thread.
class PositionAnalyser {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PositionAnalyser(Tables tables, int transpositionBits = 20);

    // nullopt when the time ran out first.
    std::optional<Verdict> Value(const MaskBoard& board, Clock::time_point deadline);
    // The position's value and the value after each move; unknown wherever time ran out.
    Analysis Analyse(const MaskBoard& board, Clock::time_point deadline);
    // What a player needs, for less: the position's value, and after each move that keeps it,
    // that value; the moves that throw it away (and all where time ran out) stay unknown. One
    // null window a move on top of the position's own search.
    Analysis KeepingMoves(const MaskBoard& board, Clock::time_point deadline);

    uint64_t Nodes() const { return nodes_; }
    // Stops, as when the time runs out, once this many nodes have been searched in all: a
    // bound that gives the same answer on any machine and under any load.
    void SetNodeLimit(uint64_t nodes) { nodeLimit_ = nodes; }
    void ClearTransposition();

  private:
    struct Entry {
        uint64_t key = 0;
        int8_t lower = -1;
        int8_t upper = 1;
        int8_t bestFrom = -1;  // in the image the key was taken from
        int8_t bestTo = -1;
    };
    struct Aborted {};

    int Search(const MaskBoard& board, int alpha, int beta);
    int Exact(const MaskBoard& board);

    Tables tables_;
    std::vector<Entry> entries_;
    uint64_t mask_;
    uint64_t nodes_ = 0;
    uint64_t nodeLimit_ = UINT64_MAX;
    Clock::time_point deadline_;
};

}  // namespace game::solver
