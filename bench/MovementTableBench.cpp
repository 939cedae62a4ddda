// The movement table: load time and the resident memory it adds, then random lookups.
//   movement_table_bench TABLE [LOOKUPS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Resident.h"
#include "game/solver/MovementIndex.h"
#include "game/solver/MovementTable.h"

int main(int argc, char** argv) {
    using namespace game::solver;
    using Clock = std::chrono::steady_clock;
    if (argc < 2) {
        std::fprintf(stderr, "usage: movement_table_bench TABLE [LOOKUPS]\n");
        return 2;
    }
    const long lookups = argc > 2 ? std::atol(argv[2]) : 10000000;
    // Fetched before the first memory reading, so building the index counts neither in the load
    // time nor in the memory the table adds.
    const MovementIndex& index = MovementIndex::Get();
    const long before = ResidentKiB();
    const auto start = Clock::now();
    std::string error;
    const std::optional<MovementTable> table = MovementTable::Load(argv[1], error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long after = ResidentKiB();
    // The readings are in KiB, so a growth of 2048 prints as +2.0 MiB.
    std::printf("load %.0f ms, resident %+.1f MiB (%.1f MiB in all)\n", loadMs,
                (after - before) / 1024.0, after / 1024.0);

    // Positions drawn at random and turned to their class, as the players' lookups do.
    std::mt19937_64 rng(5);
    // The boards are drawn before the clock starts, so neither the random draws nor Decode are
    // timed.
    std::vector<MaskBoard> boards;
    for (int i = 0; i < 4096; ++i) {
        MaskBoard b = index.Decode(rng() % index.SlotCount());
        // Both masks take the same symmetry; two different ones would move tigers and goats apart
        // and give another position.
        const int g = static_cast<int>(rng() % Symmetry::kCount);
        b.tigers = Symmetry::Apply(g, b.tigers);
        b.goats = Symmetry::Apply(g, b.goats);
        boards.push_back(b);
    }
    uint64_t sum = 0;
    const auto t0 = Clock::now();
    // As 4096 is a power of two, the mask walks the boards in a circle: lookup 4096 uses board 0
    // again.
    for (long i = 0; i < lookups; ++i)
        sum += static_cast<uint64_t>(table->Lookup(boards[i & 4095]).plies);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                      static_cast<double>(lookups);
    // Printing the sum makes every lookup's result count, so the compiler cannot drop the timed
    // loop.
    std::printf("lookup %.1f ns (symmetry, index and read; checksum %llu)\n", ns,
                static_cast<unsigned long long>(sum));
    return 0;
}
