#pragma once

#include <memory>
#include <optional>
#include <string>

#include "game/solver/MovementTable.h"

namespace game::solver::testing {

// The build's table, loaded once per test program; null when this build has none.
inline const MovementTable* SharedTable() {
    static const std::unique_ptr<MovementTable> table = [] {
        std::string error;
        std::optional<MovementTable> loaded = MovementTable::Load(DORMAKEL_TEST_TABLE, error);
        return loaded ? std::make_unique<MovementTable>(std::move(*loaded)) : nullptr;
    }();
    return table.get();
}

}  // namespace game::solver::testing
