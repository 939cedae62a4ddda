// The placement table: loading (time, resident memory), lookups for either side, the start's
// value, and a check of sampled values: every level against one ply over the level below (the
// movement table under the first), and the levels from CHECK_FROM goats placed on against the
// exact search with the movement table alone.
//   placement_table_bench TABLE DIR [LEVELS] [CHECK_FROM] [SAMPLES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Resident.h"
#include "game/solver/PositionAnalyser.h"
#include "game/solver/Sampling.h"

namespace {

using namespace game;
using namespace game::solver;
using Clock = std::chrono::steady_clock;

// Outcomes become numbers ordered from the goats' side, so std::max picks their best; adding 1
// also turns the score into an array index.
int GoatScore(Outcome o) {
    return o == Outcome::Goats ? 1 : o == Outcome::Tigers ? -1 : 0;
}

// The goats' value one ply down: the best placement, the tigers' value after it from the tables.
Outcome OnePlyDown(const MaskBoard& b, Tables tables) {
    // Starts at the lowest score, so a board without legal moves comes out as a tigers' win.
    int best = -1;
    for (const Move& m : LegalMoves(b)) {
        // The value is used unchecked, so the tables must cover the position after the placement,
        // which has one goat fewer in hand.
        const std::optional<Verdict> v = Settled(Play(b, m), tables);
        best = std::max(best, GoatScore(v->outcome));
    }
    // Placements scoring -1, 0 and -1 leave best at 0, a draw.
    return best > 0 ? Outcome::Goats : best < 0 ? Outcome::Tigers : Outcome::Draw;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: placement_table_bench TABLE DIR [LEVELS] [CHECK_FROM] [N]\n");
        return 2;
    }
    const int levels = argc > 3 ? std::atoi(argv[3]) : PlacementTable::kMaxInHand;
    const int checkFrom = argc > 4 ? std::atoi(argv[4]) : 16;
    const int samples = argc > 5 ? std::atoi(argv[5]) : 2000;
    std::string error;
    const std::optional<MovementTable> movement = MovementTable::Load(argv[1], error);
    if (!movement) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Taken after the movement table is loaded, so the difference printed below leaves that table
    // out.
    const long before = ResidentKiB();
    const auto start = Clock::now();
    const std::optional<PlacementTable> table = PlacementTable::Load(argv[2], error, levels);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double loadS = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "levels 1..%d: load %.1f s, %.1f MiB of values, resident %+.1f MiB (%.1f MiB in "
        "all, with the movement table)\n",
        table->Reach(), loadS, table->Bytes() / 1048576.0, (ResidentKiB() - before) / 1024.0,
        ResidentKiB() / 1024.0);
    const Tables tables(&*movement, &*table);

    // The start has all goats still in hand, so its value is asked for only when the highest level
    // is loaded.
    if (table->Has(PlacementTable::kMaxInHand)) {
        MaskBoard begin;
        // Spots 0, 4, 20 and 24 are the corners of a five-by-five board counted row by row.
        begin.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
        begin.goatsInHand = Dormakel::GOAT_COUNT;
        std::printf("the start: %s\n", VerdictName(*Settled(begin, tables)).c_str());
    }

    // The fixed seed repeats the same positions on each run. The later checks draw from this same
    // generator, so changing LEVELS or SAMPLES also changes which positions they get.
    std::mt19937_64 rng(20);
    for (int side : {Dormakel::GOAT, Dormakel::TIGER}) {
        std::vector<MaskBoard> boards;
        // Boards are drawn before the clock starts, so only lookups are timed. The count is a
        // power of two so that i & 4095 can wrap around it; 200000 lookups go through the set
        // about 49 times.
        while (boards.size() < 4096) {
            const int inHand = 1 + static_cast<int>(rng() % table->Reach());
            if (const std::optional<MaskBoard> b = RandomPosition(rng, inHand, side)) {
                boards.push_back(*b);
            }
        }
        constexpr int kLookups = 200000;
        // Adding up the results and printing the sum keeps the compiler from dropping the lookups
        // as unused.
        int sum = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            sum += static_cast<int>(*table->Lookup(boards[i & 4095]));
        std::printf("lookup, %s to move: %.0f ns (checksum %d)\n",
                    side == Dormakel::GOAT ? "goats" : "tigers",
                    std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kLookups,
                    sum);
    }

    int faults = 0;
    std::printf("in hand  checked  goats  draws  tigers  (each level against the one below)\n");
    for (int h = 1; h <= table->Reach(); ++h) {
        int counts[3] = {0, 0, 0};
        // n grows only when a board was drawn, so each level checks exactly the requested number
        // of samples.
        for (int n = 0; n < samples;) {
            const std::optional<MaskBoard> b = RandomPosition(rng, h, Dormakel::GOAT);
            if (!b) continue;
            ++n;
            const Outcome stored = *table->Lookup(*b);
            // The tigers' values after a placement come from the level below.
            const Outcome expected = OnePlyDown(*b, tables);
            if (stored != expected) {
                ++faults;
                std::printf("FAULT: level %d, %s\n", h,
                            VerdictName(Verdict{true, stored, -1}).c_str());
            }
            // Index 0 counts tigers' wins, 1 draws and 2 goats' wins; the row prints them in
            // reverse to match its heading.
            ++counts[GoatScore(stored) + 1];
        }
        std::printf("%7d  %7d  %5d  %5d  %6d\n", h, samples, counts[2], counts[1], counts[0]);
    }

    // Gets no placement table, so its values are independent of the ones being checked.
    PositionAnalyser search(&*movement, 20);
    // One deadline covers all the searches together, not an hour for each.
    const auto far = Clock::now() + std::chrono::hours(1);
    int searched = 0;
    for (int placed = checkFrom; placed < Dormakel::GOAT_COUNT; ++placed) {
        // The level is the number of goats in hand, so a low CHECK_FROM skips the counts whose
        // level was not loaded.
        if (Dormakel::GOAT_COUNT - placed > table->Reach()) continue;
        // Runs a tenth of the samples, 200 by default, with the sides alternating from goats. A
        // failed draw uses up its turn here, so the count of searched positions can be lower.
        for (int n = 0; n < samples / 10; ++n) {
            const int side = n % 2 ? Dormakel::TIGER : Dormakel::GOAT;
            const std::optional<MaskBoard> b =
                RandomPosition(rng, Dormakel::GOAT_COUNT - placed, side);
            if (!b) continue;
            const std::optional<Verdict> v = search.Value(*b, far);
            // A search without a value counts as a fault too, just as a differing outcome does.
            if (!v || v->outcome != *table->Lookup(*b)) {
                ++faults;
                std::printf("FAULT: %d placed, the search disagrees\n", placed);
            }
            ++searched;
        }
    }
    std::printf("against the search from %d goats placed: %d positions; %d faults in all\n",
                checkFrom, searched, faults);
    // Faults from both checks decide the exit status, so a script can test it.
    return faults == 0 ? 0 : 1;
}
