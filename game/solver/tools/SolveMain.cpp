// dormakel-solve: makes the movement table, or reuses the one cached for the same rules.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/solver/MovementTable.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: dormakel-solve [--threads N] [--cache DIR [--cached-only]] --out FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using game::solver::MovementTable;
    int threads = 0;
    std::string cacheDir;
    std::string out;
    bool cachedOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cached-only") {
            cachedOnly = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        if (arg == "--threads") {
            threads = std::atoi(argv[++i]);
        } else if (arg == "--cache") {
            cacheDir = argv[++i];
        } else if (arg == "--out") {
            out = argv[++i];
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();

    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(MovementTable::RulesHash()));
    const fs::path cached = cacheDir.empty()
                                ? fs::path()
                                : fs::path(cacheDir) / ("movement-" + std::string(hash) + ".dtb");
    std::error_code ec;
    if (!cached.empty() && fs::exists(cached)) {
        if (!fs::exists(out) || fs::file_size(out, ec) != fs::file_size(cached, ec)) {
            fs::create_directories(fs::path(out).parent_path(), ec);
            fs::copy_file(cached, out, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                std::fprintf(stderr, "dormakel-solve: %s\n", ec.message().c_str());
                return 1;
            }
        }
        return 0;
    }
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
    if (!cached.empty()) {
        fs::create_directories(cached.parent_path(), ec);
        fs::copy_file(out, cached, fs::copy_options::overwrite_existing, ec);
    }
    return 0;
}
