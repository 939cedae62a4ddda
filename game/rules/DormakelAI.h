#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "game/rules/Move.h"
#include "game/rules/VirtualBoard.h"

namespace game {

// The random order and node count of one search. Seeded once, it hands every listing a new
// generator seed, so a search from a given seed repeats exactly and never shares a generator
// with another thread.
class SearchContext {
  public:
    explicit SearchContext(uint32_t seed) : state_(seed) {}

    uint64_t NextListingSeed() {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    uint64_t nodes = 0;

  private:
    uint64_t state_;
};

using MoveReadyEventHandler = std::function<void(const Move&)>;

// The computer opponent: depth-limited minimax with alpha-beta pruning, values from the goats'
// point of view (goats maximise). Each request searches on a thread of its own and announces
// its move through OnMoveReady on that thread.
class DormakelAI {
    struct State;
    std::shared_ptr<State> state_;

  public:
    static constexpr double INF = 1000000.0;
    using SearchResult = std::pair<Move, double>;

    // Handlers taking the found move. Add and Remove are safe from any thread; once Remove (or
    // the opponent's destruction) has returned, that handler is not running and is never called
    // again. Handlers run on the search thread and must not wait for the main thread.
    class MoveReadyEvent {
      public:
        // Returns the id to remove the handler with; an empty handler is not added (id 0).
        int Add(MoveReadyEventHandler handler);
        void Remove(int id);
        int Count() const;
        MoveReadyEvent(const MoveReadyEvent&) = delete;
        MoveReadyEvent& operator=(const MoveReadyEvent&) = delete;

      private:
        friend class DormakelAI;
        explicit MoveReadyEvent(State* state) : state_(state) {}
        State* state_;
    };

    // Picks the move on the search thread in place of the minimax (the perfect player). It must
    // reach nothing but its arguments and what is safe from any thread.
    using Chooser = std::function<Move(const VirtualBoard& board, int turn, uint64_t seed)>;

    explicit DormakelAI(int depth, Chooser chooser = nullptr);
    // A search still running finishes on its own thread without reporting.
    ~DormakelAI();
    DormakelAI(const DormakelAI&) = delete;
    DormakelAI& operator=(const DormakelAI&) = delete;

    // Starts a search for `requestedTurn` on a copy of `board`; dropped while a search runs.
    void GetAIMove(const VirtualBoard& board, int requestedTurn);

    int depth() const;
    bool isComputing() const;
    Move nextMove() const;
    int requestedTurn() const;

    MoveReadyEvent OnMoveReady;

    // The body of a request without the thread: searches a copy of `board` from the full window.
    static SearchResult Search(const VirtualBoard& board, int depth, int requestedTurn,
                               SearchContext& context);
    // Keeps the first best move of each node's random order, so ties go at random; answers the
    // no-move value when no move beats the side's worst value (or there is none).
    static SearchResult DKMiniMax(VirtualBoard& board, int depth, double alpha, double beta,
                                  bool isMax, SearchContext& context);
    // As above, with the random order seeded from the process random source.
    static SearchResult DKMiniMax(VirtualBoard& board, int depth, double alpha, double beta,
                                  bool isMax);
    // +INF / -INF for a game the goats / tigers have won, else 150 per trapped tiger minus 120
    // per captured goat.
    static double StaticEvaluation(VirtualBoard& board);

  private:
    static void ComputeAIMove(const std::shared_ptr<State>& state, uint32_t seed);
};

}  // namespace game
