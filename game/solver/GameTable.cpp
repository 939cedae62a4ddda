/*
 * Keeps one movement table and one placement table for the whole process, each loaded on first
 * request. The functions work on a single Shared object and take its mutex, so a load finishes
 * before another thread can see the result. The path has to be set before the first request for a
 * table to be found.
 */
#include "game/solver/GameTable.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/core/Log.h"

namespace game::solver {
namespace {

struct Shared {
    std::mutex mutex;
    std::string path;
    bool tried = false;
    bool placementTried = false;
    std::unique_ptr<MovementTable> table;
    std::unique_ptr<PlacementTable> placement;
};
Shared& State() {
    static Shared shared;
    return shared;
}

}  // namespace

void SetGameTablePath(std::string path) {
    Shared& s = State();
    std::lock_guard lock(s.mutex);
    // Naming the same path again keeps the loaded tables. A different one destroys them, which
    // ends the life of pointers handed out before.
    if (s.path == path) return;
    s.path = std::move(path);
    s.tried = false;
    s.placementTried = false;
    s.table.reset();
    s.placement.reset();
}

const MovementTable* GameTable() {
    Shared& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.tried) {
        // Set before the attempt, so a failed load is neither repeated nor logged again until the
        // path changes.
        s.tried = true;
        std::string error;
        if (s.path.empty()) {
            error = "no table file named";
        } else if (std::optional<MovementTable> t = MovementTable::Load(s.path, error)) {
            s.table = std::make_unique<MovementTable>(std::move(*t));
        }
        if (!s.table) engine::Log::Warning("movement table not loaded: " + error);
    }
    return s.table.get();
}

}  // namespace game::solver

namespace game::solver {

const PlacementTable* GamePlacementTable() {
    Shared& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.placementTried) {
        s.placementTried = true;
        // The placement loader takes a folder: "data/a.bin" as the path gives "data".
        const std::string folder = std::filesystem::path(s.path).parent_path().string();
        std::string error;
        if (s.path.empty()) {
            error = "no table file named";
        } else if (std::optional<PlacementTable> t = PlacementTable::Load(folder, error)) {
            s.placement = std::make_unique<PlacementTable>(std::move(*t));
            engine::Log::Info("placement table loaded: " + std::to_string(s.placement->Levels()) +
                              " levels of goats in hand");
        }
        if (!s.placement) engine::Log::Warning("placement table not loaded: " + error);
    }
    return s.placement.get();
}

// Each call takes and releases the mutex itself; holding it here would deadlock.
Tables GameTables() {
    return {GameTable(), GamePlacementTable()};
}

}  // namespace game::solver
