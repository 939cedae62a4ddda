#include "game/solver/GameTable.h"

#include <memory>
#include <mutex>

#include "engine/core/Log.h"

namespace game::solver {
namespace {

struct Shared {
    std::mutex mutex;
    std::string path;
    bool tried = false;
    std::unique_ptr<MovementTable> table;
};
Shared& State() {
    static Shared shared;
    return shared;
}

}  // namespace

void SetGameTablePath(std::string path) {
    Shared& s = State();
    std::lock_guard lock(s.mutex);
    if (s.path == path) return;
    s.path = std::move(path);
    s.tried = false;
    s.table.reset();
}

const MovementTable* GameTable() {
    Shared& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.tried) {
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
