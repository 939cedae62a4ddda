#pragma once

namespace game {

// Legality of a tiger's step or capture, as answered by checkTigerMove.
struct TigerMove {
    bool isValidMove = false;
    bool isValidKill = false;
    int killedPosition = -1;

    friend constexpr bool operator==(const TigerMove&, const TigerMove&) = default;
};

}  // namespace game
