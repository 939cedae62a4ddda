/*
 * Solves the movement phase backwards from its decided positions, giving each symmetry class an
 * outcome and a distance in plies. Levels of captured goats are taken from the most captured down;
 * in each, InitLevel settles what the rules and the captures decide, then SolveLevel spreads
 * results to parent positions one depth at a time through Retract. Threads share the state and
 * pending arrays through atomics. A slot still open when its level ends is a draw, and Collect
 * copies everything out with the totals.
 */
#include "game/solver/Retrograde.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <memory>
#include <thread>

#include "game/solver/MovementIndex.h"
#include "game/solver/Parallel.h"

namespace game::solver {
namespace {

constexpr int kGoat = Dormakel::GOAT;
constexpr int kTiger = Dormakel::TIGER;

// A slot's state while solving: outcome in the high byte, plies in the low one. While the
// outcome is still open, the low byte of a tigers' slot holds the longest capture into a goat
// win (plus one), the earliest such a slot can be lost.
constexpr uint16_t Pack(Outcome o, int plies) {
    // Plies must stay below 256, or they would spill into the outcome byte.
    return static_cast<uint16_t>(static_cast<unsigned>(o) << 8 | static_cast<unsigned>(plies));
}
constexpr Outcome OutcomeOf(uint16_t s) {
    return static_cast<Outcome>(s >> 8);
}
constexpr int PliesOf(uint16_t s) {
    return s & 0xFF;
}
constexpr Outcome Winner(int side) {
    return side == kGoat ? Outcome::Goats : Outcome::Tigers;
}

class Solver {
  public:
    explicit Solver(int threads)
        : index_(MovementIndex::Get()),
          threads_(threads),
          slots_(index_.SlotCount()),
          state_(new std::atomic<uint16_t>[slots_]),
          pending_(new std::atomic<uint16_t>[slots_]) {}

    MovementSolution Run() {
        // A capture leads from level k to level k + 1, whose values InitLevel reads as final,
        // hence the descending order.
        for (int k = MovementIndex::kMaxCaptured; k >= 0; --k) {
            InitLevel(k);
            SolveLevel(k);
        }
        return Collect();
    }

  private:
    // The number of different boards in a class: a stabilizer of 2 leaves 8 / 2 = 4.
    static int Orbit(int stabilizer) { return Symmetry::kCount / stabilizer; }

    void InitLevel(int k) {
        // Depths start afresh for each level; a value left from the level before would cause
        // passes with nothing to do.
        longestSet_.store(0);
        ParallelFor(index_.LevelBegin(k), index_.LevelEnd(k), threads_, [&](uint64_t slot) {
            pending_[slot].store(0, std::memory_order_relaxed);
            if (!index_.IsCanonicalSlot(slot)) {
                state_[slot].store(Pack(Outcome::Unused, 0), std::memory_order_relaxed);
                return;
            }
            const MaskBoard b = index_.Decode(slot);
            const int orbit = Orbit(index_.Canonical(b.tigers, b.goats, b.side).stabilizer);
            if (AllTigersTrapped(b.tigers, b.goats)) {
                state_[slot].store(Pack(Outcome::Goats, 0), std::memory_order_relaxed);
                return;
            }
            if (b.side == kGoat) {
                int moves = 0;
                ForEachGoatMove(b.tigers, b.goats, 0, [&](int, int) { ++moves; });
                // Goats that cannot move lose on time.
                state_[slot].store(moves ? Pack(Outcome::Draw, 0) : Pack(Outcome::Tigers, 0),
                                   std::memory_order_relaxed);
                // Moves are counted over all boards of the class, because Retract works from one
                // board of the child's class and may meet the same parent class several times. A
                // parent of orbit 8 with 3 moves starts at 24. If one move leads to a class of
                // orbit 4, those 8 moves fall on 4 boards, 2 on each, so Retract finds the parent
                // twice and takes off 4 each time: 8 in all, one move's share.
                pending_[slot].store(static_cast<uint16_t>(moves * orbit),
                                     std::memory_order_relaxed);
                return;
            }
            // Counts steps, which stay in this level, and captures into a drawn position. Such a
            // capture is never refuted, so it keeps the pending count above zero and the slot from
            // being lost.
            int open = 0;
            // One more than the largest distance a slot can hold, so it means no winning capture
            // was found.
            int fastestWin = 256;
            int slowestLoss = 0;
            ForEachTigerMove(b.tigers, b.goats, [&](int from, int to, int over) {
                if (over < 0) {
                    ++open;
                    return;
                }
                if (k == MovementIndex::kMaxCaptured) {
                    fastestWin = 1;  // the fifth capture
                    return;
                }
                const uint32_t tigers = (b.tigers & ~(1u << from)) | 1u << to;
                const uint32_t goats = b.goats & ~(1u << over);
                const uint16_t child = state_[index_.Canonical(tigers, goats, kGoat).slot].load(
                    std::memory_order_relaxed);
                switch (OutcomeOf(child)) {
                    case Outcome::Tigers:
                        fastestWin = std::min(fastestWin, PliesOf(child) + 1);
                        break;
                    case Outcome::Goats:
                        slowestLoss = std::max(slowestLoss, PliesOf(child) + 1);
                        break;
                    default:
                        ++open;
                }
            });
            if (fastestWin < 256) {
                // A win by capture; a quicker one by steps may still turn up.
                state_[slot].store(Pack(Outcome::Tigers, fastestWin), std::memory_order_relaxed);
                NoteDepth(fastestWin);
            } else if (open == 0) {
                // Every move is a capture into a goat win, so the tigers choose the one that lasts
                // longest.
                state_[slot].store(Pack(Outcome::Goats, slowestLoss), std::memory_order_relaxed);
                NoteDepth(slowestLoss);
            } else {
                // The longest losing capture waits in the low byte until Refute needs it.
                state_[slot].store(Pack(Outcome::Draw, slowestLoss), std::memory_order_relaxed);
                pending_[slot].store(static_cast<uint16_t>(open * orbit),
                                     std::memory_order_relaxed);
            }
        });
    }

    // Raises the shared maximum. A failed exchange reloads seen, so the loop ends as soon as
    // another thread has stored a depth at least as large.
    void NoteDepth(int plies) {
        int seen = longestSet_.load(std::memory_order_relaxed);
        while (plies > seen && !longestSet_.compare_exchange_weak(seen, plies)) {
        }
    }

    // Everything decided at `depth` is final when the pass over that depth starts: every write
    // during the pass is for a later depth.
    void SolveLevel(int k) {
        // The limit is read again before each pass, because a pass can decide slots at greater
        // depths.
        for (int depth = 0; depth <= longestSet_.load(); ++depth) {
            ParallelFor(index_.LevelBegin(k), index_.LevelEnd(k), threads_, [&](uint64_t slot) {
                const uint16_t s = state_[slot].load(std::memory_order_relaxed);
                const Outcome o = OutcomeOf(s);
                // The outcome must be tested too, since an open slot's low byte is a capture bound
                // and not a depth. A win lowered from 9 to 5 plies is met at depth 5 and no longer
                // at 9, so a slot is retracted once.
                if ((o == Outcome::Tigers || o == Outcome::Goats) && PliesOf(s) == depth) {
                    Retract(slot, o, depth);
                }
            });
        }
    }

    void Retract(uint64_t slot, Outcome outcome, int depth) {
        const MaskBoard b = index_.Decode(slot);
        const int orbit = Orbit(index_.Canonical(b.tigers, b.goats, b.side).stabilizer);
        // If the side to move here has lost, the side that just moved wins by coming here;
        // otherwise that move is one of its losing ones.
        const bool moverLost = outcome != Winner(b.side);
        const int previous = b.side == kGoat ? kTiger : kGoat;
        const uint32_t empty = kAllSpots & ~b.tigers & ~b.goats;
        // The side that moved last stepped a piece from an empty neighbour onto `to`.
        const uint32_t movers = previous == kTiger ? b.tigers : b.goats;
        for (uint32_t pieces = movers; pieces; pieces &= pieces - 1) {
            const int to = std::countr_zero(pieces);
            // Only steps are taken back. Captures come from the level with one goat fewer
            // captured, which reads this level's results when it is set up.
            for (uint32_t froms = kMasks.steps[to] & empty; froms; froms &= froms - 1) {
                // The piece is on one of the two spots and the other is empty, so flipping both
                // bits moves it back.
                const uint32_t swap = 1u << to | 1u << std::countr_zero(froms);
                const uint32_t tigers = previous == kTiger ? b.tigers ^ swap : b.tigers;
                const uint32_t goats = previous == kGoat ? b.goats ^ swap : b.goats;
                const uint64_t parent = index_.Canonical(tigers, goats, previous).slot;
                if (moverLost) {
                    WinAt(parent, Winner(previous), depth + 1);
                } else {
                    Refute(parent, outcome, depth, orbit);
                }
            }
        }
    }

    // Decides an open slot or shortens a win already found by capture. The exchange is retried if
    // another thread changed the slot meanwhile, and an equal distance counts as no improvement.
    void WinAt(uint64_t slot, Outcome winner, int plies) {
        uint16_t s = state_[slot].load(std::memory_order_relaxed);
        for (;;) {
            const Outcome o = OutcomeOf(s);
            const bool open = o == Outcome::Draw;
            const bool quicker = o == winner && PliesOf(s) > plies;
            if (!open && !quicker) return;
            if (state_[slot].compare_exchange_weak(s, Pack(winner, plies))) break;
        }
        NoteDepth(plies);
    }

    // One more of the parent's moves leads to a win for the other side.
    void Refute(uint64_t slot, Outcome winner, int depth, int orbit) {
        const uint16_t s = state_[slot].load(std::memory_order_relaxed);
        // Finished positions and wins by capture need no count of refuted moves.
        if (OutcomeOf(s) != Outcome::Draw) return;
        const uint16_t before = pending_[slot].fetch_sub(static_cast<uint16_t>(orbit));
        assert(before >= orbit);
        // The subtraction is atomic, so just one thread sees the count reach zero and decides the
        // slot.
        if (before != orbit) return;
        // The last open move: lost, as late as the slowest of its moves allows.
        const int plies = std::max(depth + 1, PliesOf(s));
        // A plain store is enough: with every move refuted, no child can be calling WinAt on this
        // slot.
        state_[slot].store(Pack(winner, plies));
        NoteDepth(plies);
    }

    MovementSolution Collect() {
        MovementSolution out;
        out.outcome.resize(slots_);
        out.plies.resize(slots_);
        std::atomic<uint64_t> classes{0}, positions{0};
        std::atomic<int> longest{0};
        // Totals are gathered per block and added once, which keeps threads off the shared
        // counters. The block count is rounded up, so 2,500,000 slots make 3 blocks and the last
        // one is cut at the slot count.
        constexpr uint64_t kBlock = 1 << 20;
        ParallelFor(0, (slots_ + kBlock - 1) / kBlock, threads_, [&](uint64_t block) {
            uint64_t c = 0, p = 0;
            int l = 0;
            for (uint64_t slot = block * kBlock; slot < std::min(slots_, (block + 1) * kBlock);
                 ++slot) {
                const uint16_t s = state_[slot].load(std::memory_order_relaxed);
                const Outcome o = OutcomeOf(s);
                out.outcome[slot] = static_cast<uint8_t>(o);
                const bool decided = o == Outcome::Tigers || o == Outcome::Goats;
                // A draw may still carry its capture bound in the low byte, so it is written out
                // as 0.
                out.plies[slot] = decided ? static_cast<uint8_t>(PliesOf(s)) : 0;
                if (o == Outcome::Unused) continue;
                ++c;
                const MaskBoard b = index_.Decode(slot);
                // Each class counts for all its boards, which makes this the number of positions
                // before symmetry is taken out.
                p += Orbit(index_.Canonical(b.tigers, b.goats, b.side).stabilizer);
                if (decided) l = std::max(l, PliesOf(s));
            }
            classes += c;
            positions += p;
            int seen = longest.load();
            while (l > seen && !longest.compare_exchange_weak(seen, l)) {
            }
        });
        out.classes = classes;
        out.positions = positions;
        out.longest = longest;
        return out;
    }

    const MovementIndex& index_;
    const int threads_;
    const uint64_t slots_;
    std::unique_ptr<std::atomic<uint16_t>[]> state_;
    // Moves not yet refuted, weighted by orbit; it means something only while the slot is open.
    std::unique_ptr<std::atomic<uint16_t>[]> pending_;
    std::atomic<int> longestSet_{0};
};

}  // namespace

MovementSolution SolveMovement(int threads) {
    Solver solver(ThreadsOrCores(threads));
    return solver.Run();
}

}  // namespace game::solver
