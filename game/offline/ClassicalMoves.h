#pragma once

#include <vector>

namespace game {

// A goat a tiger can capture now, and the empty landing point of that capture.
class EndangeredGoat {
  public:
    int GoatPosition;
    int JumpPosition;
    EndangeredGoat(int goatPosition, int jumpPosition)
        : GoatPosition(goatPosition), JumpPosition(jumpPosition) {}
};

// Empty points split by whether a goat put there could be captured at once. A point may stand
// in `unsafeSpots` more than once, once per tiger that threatens it.
struct SafeUnsafe {
    std::vector<int> safeSpots;
    std::vector<int> unsafeSpots;
};

}  // namespace game
