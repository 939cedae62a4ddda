// dormakel-solve: makes the movement table, or reuses the one cached for the same rules; with
// --placement, solves the placement phase backwards from the movement table, one file a level
// of goats in hand, resuming after the levels the folder already holds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/solver/MovementTable.h"
#include "game/solver/PlacementTable.h"

namespace {

// Returns 2, the exit code for a wrong command line; failed work exits with 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: dormakel-solve [--threads N] [--cache DIR [--cached-only]] --out FILE\n"
                 "       dormakel-solve --placement [--from PLACED] [--threads N] "
                 "[--cache DIR [--cached-only]] --table FILE --out DIR\n");
    return 2;
}

// Reads the peak resident memory that Linux keeps for the process in the VmHWM line, in KiB.
// Without /proc or that line the result is -1, which the callers' division by 1024 turns into a
// printed "-0 MiB".
long PeakResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// Copies the levels 1..top from one folder to another; false when `from` lacks one.
bool CopyLevels(const std::filesystem::path& from, const std::filesystem::path& to, int top) {
    namespace fs = std::filesystem;
    using game::solver::PlacementTable;
    std::error_code ec;
    // Checks for the whole set before copying anything, so an incomplete source leaves `to` as it
    // was.
    for (int h = 1; h <= top; ++h) {
        if (!fs::exists(from / PlacementTable::FileName(h), ec)) return false;
    }
    fs::create_directories(to, ec);
    for (int h = 1; h <= top; ++h) {
        const fs::path source = from / PlacementTable::FileName(h);
        const fs::path target = to / PlacementTable::FileName(h);
        // A target of the same size counts as already copied; contents are not compared. A target
        // of another size is overwritten.
        if (fs::exists(target, ec) && fs::file_size(target, ec) == fs::file_size(source, ec)) {
            continue;
        }
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "dormakel-solve: %s\n", ec.message().c_str());
            return false;
        }
    }
    return true;
}

// Levels 1..(20 - fromPlaced) goats in hand into `outDir`; from `cached` where it has them
// (and into it once solved).
int SolvePlacementLevels(const std::string& tablePath, const std::string& outDir, int fromPlaced,
                         int threads, const std::filesystem::path& cached, bool cachedOnly) {
    namespace fs = std::filesystem;
    using namespace game::solver;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Fewer goats placed at the start means more levels: with a maximum of 20 in hand,
    // `fromPlaced` 4 gives the levels 1..16 and 0 gives all 20.
    const int top = PlacementTable::kMaxInHand - fromPlaced;
    // CopyLevels also returns false when a copy fails, so both a gap in the cache and a failed
    // copy lead on to the code below.
    if (!cached.empty() && CopyLevels(cached, outDir, top)) return 0;
    if (cachedOnly) {
        std::printf("dormakel-solve: no cached placement levels in %s; this build goes without\n",
                    cached.string().c_str());
        return 0;
    }
    std::string error;
    const std::optional<MovementTable> movement = MovementTable::Load(tablePath, error);
    if (!movement) {
        std::fprintf(stderr, "dormakel-solve: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The last level already solved, if any: the work goes on from there.
    std::optional<PlacementLevel> resume;
    // Finds the end of the unbroken run of files from level 1 and loads only that level. With
    // files for 1, 2, 3 and 5, levels 1 and 2 are skipped because a next one exists, 3 is loaded
    // because 4 is absent, and the loop stops at 4; the file for 5 is not considered. A level that
    // exists but does not load ends the program with 1 instead of being solved again.
    for (int h = 1; h <= top && fs::exists(fs::path(outDir) / PlacementTable::FileName(h), ec);
         ++h) {
        if (h < top && fs::exists(fs::path(outDir) / PlacementTable::FileName(h + 1), ec)) continue;
        resume = PlacementLevel::Load((fs::path(outDir) / PlacementTable::FileName(h)).string(), h,
                                      error);
        if (!resume) {
            std::fprintf(stderr, "dormakel-solve: %s\n", error.c_str());
            return 1;
        }
        std::printf("dormakel-solve: levels 1..%d already solved\n", h);
    }
    auto last = Clock::now();
    uint64_t bytes = 0;
    // The callback saves each level it is handed under its own file name, which is what lets a
    // later run resume from it. When Save fails, its message is left in `error` and printed after
    // SolvePlacement returns false.
    const bool ok = SolvePlacement(
        *movement, std::move(resume), top, threads, [&](const PlacementLevel& level) {
            const fs::path path = fs::path(outDir) / PlacementTable::FileName(level.GoatsInHand());
            if (!level.Save(path.string(), error)) return false;
            const uint64_t size = fs::file_size(path, ec);
            bytes += size;
            // Taken after the save, so a level's time includes writing it; the total at the end
            // also covers loading the movement table.
            const auto now = Clock::now();
            std::printf("dormakel-solve: %2d in hand: %llu slots, %.1f MB, %.1f s, peak %.0f MiB\n",
                        level.GoatsInHand(), static_cast<unsigned long long>(level.Slots()),
                        size / 1e6, std::chrono::duration<double>(now - last).count(),
                        PeakResidentKiB() / 1024.0);
            // Output to a pipe or file is block buffered, so without the flush the progress lines
            // would show up late.
            std::fflush(stdout);
            last = now;
            return true;
        });
    if (!ok) {
        std::fprintf(stderr, "dormakel-solve: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "dormakel-solve: placement from %d goats placed: %.1f s, %.1f MB written, "
        "peak %.0f MiB\n",
        fromPlaced, std::chrono::duration<double>(Clock::now() - start).count(), bytes / 1e6,
        PeakResidentKiB() / 1024.0);
    // Reached only when the cache could not supply the levels. The whole range 1..top is copied,
    // including levels resumed from an earlier run, since CopyLevels accepts nothing less than a
    // full set.
    if (!cached.empty() && !CopyLevels(outDir, cached, top)) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using game::solver::MovementTable;
    int threads = 0;
    std::string cacheDir;
    std::string out;
    bool cachedOnly = false;
    bool placement = false;
    int fromPlaced = 0;
    std::string tablePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The switches without a value are handled before the check below, which would otherwise
        // reject them as the last argument.
        if (arg == "--cached-only" || arg == "--placement") {
            (arg == "--placement" ? placement : cachedOnly) = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        if (arg == "--threads") {
            threads = std::atoi(argv[++i]);
        } else if (arg == "--cache") {
            cacheDir = argv[++i];
        } else if (arg == "--out") {
            out = argv[++i];
        } else if (arg == "--table") {
            tablePath = argv[++i];
        } else if (arg == "--from") {
            fromPlaced = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();
    char hash[32];
    // Sixteen hex digits, zero-padded, so names have a fixed length: a hash of 0x2a gives
    // "000000000000002a". As part of the cache names it keeps tables made under different rules
    // apart.
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(MovementTable::RulesHash()));
    if (placement) {
        // With 20 placed there would be no goat in hand and so no level to solve.
        if (tablePath.empty() || fromPlaced < 0 || fromPlaced >= 20) return Usage();
        // Each starting point has its own folder, such as "placement-000000000000002a-from-4". An
        // empty path stands for "no cache" here and in the movement branch.
        const fs::path cachedLevels =
            cacheDir.empty() ? fs::path()
                             : fs::path(cacheDir) / ("placement-" + std::string(hash) + "-from-" +
                                                     std::to_string(fromPlaced));
        return SolvePlacementLevels(tablePath, out, fromPlaced, threads, cachedLevels, cachedOnly);
    }
    const fs::path cached = cacheDir.empty()
                                ? fs::path()
                                : fs::path(cacheDir) / ("movement-" + std::string(hash) + ".dtb");
    std::error_code ec;
    if (!cached.empty() && fs::exists(cached)) {
        // As with the placement levels, equal size is enough to keep the existing output.
        if (!fs::exists(out) || fs::file_size(out, ec) != fs::file_size(cached, ec)) {
            fs::create_directories(fs::path(out).parent_path(), ec);
            fs::copy_file(cached, out, fs::copy_options::overwrite_existing, ec);
            // copy_file sets `ec` anew, so this tests the copy alone; a folder that could not be
            // created shows up here as a failed copy.
            if (ec) {
                std::fprintf(stderr, "dormakel-solve: %s\n", ec.message().c_str());
                return 1;
            }
        }
        return 0;
    }
    // Exits with 0, so a build step that calls this is not failed by an empty cache.
    if (cachedOnly) {
        std::printf("dormakel-solve: no cached table in %s; this build goes without one\n",
                    cacheDir.c_str());
        return 0;
    }

    const auto start = std::chrono::steady_clock::now();
    MovementTable table(game::solver::SolveMovement(threads));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("dormakel-solve: %llu classes, %llu positions, longest %d plies, %.1f s\n",
                static_cast<unsigned long long>(table.Classes()),
                static_cast<unsigned long long>(table.Positions()), table.Longest(), seconds);
    std::string error;
    fs::create_directories(fs::path(out).parent_path(), ec);
    if (!table.Save(out, error)) {
        std::fprintf(stderr, "dormakel-solve: %s\n", error.c_str());
        return 1;
    }
    // The table is already saved at `out` by now, so the outcome of this copy does not change the
    // exit code.
    if (!cached.empty()) {
        fs::create_directories(cached.parent_path(), ec);
        fs::copy_file(out, cached, fs::copy_options::overwrite_existing, ec);
    }
    return 0;
}
