#pragma once

#include <memory>
#include <optional>
#include <string>

#include "game/solver/MovementTable.h"
#include "game/solver/PlacementTable.h"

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

// The build's tail of the placement table (DORMAKEL_TAIL_FROM goats placed on); null when none.
inline const PlacementTable* SharedTail() {
    static const std::unique_ptr<PlacementTable> tail = [] {
        std::string error;
        std::optional<PlacementTable> loaded = PlacementTable::Load(DORMAKEL_TEST_TABLE_DIR, error);
        return loaded ? std::make_unique<PlacementTable>(std::move(*loaded)) : nullptr;
    }();
    return tail.get();
}

}  // namespace game::solver::testing
