#include "engine/core/Random.h"

#include <mutex>

namespace engine {
namespace {
std::mutex& RandomMutex() {
    static std::mutex m;
    return m;
}
std::mt19937_64& Source() {
    static std::mt19937_64 source{std::random_device{}()};
    return source;
}
}  // namespace

void Random::Seed(uint64_t seed) {
    std::lock_guard lock(RandomMutex());
    Source().seed(seed);
}

void Random::SeedFromOs() {
    std::random_device device;
    Seed((static_cast<uint64_t>(device()) << 32) ^ device());
}

uint32_t Random::NextSeed() {
    std::lock_guard lock(RandomMutex());
    return static_cast<uint32_t>(Source()() >> 32);
}

int Random::Range(int min, int max) {
    if (max <= min) return min;
    std::lock_guard lock(RandomMutex());
    // Modulo bias is negligible for the small ranges the game draws from, and unlike
    // std::uniform_int_distribution the result is the same on every standard library.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    return static_cast<int>(min + static_cast<int64_t>(Source()() % span));
}

float Random::Range(float min, float max) {
    std::lock_guard lock(RandomMutex());
    const double unit = static_cast<double>(Source()() >> 11) * (1.0 / 9007199254740992.0);
    return static_cast<float>(min + (max - min) * unit);
}

}  // namespace engine
