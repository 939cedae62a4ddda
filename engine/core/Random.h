#pragma once

#include <cstdint>
#include <random>

namespace engine {

// The one process random source. Seeded once (by --seed, or from the OS); every generator the
// game makes takes its seed from here, so a seeded run is repeatable. Thread-safe, but work on
// other threads should take one seed on the main thread before it starts and derive from that.
class Random {
  public:
    using Generator = std::mt19937;

    static void Seed(uint64_t seed);
    static void SeedFromOs();
    static uint32_t NextSeed();
    // Uniform integer in [min, max) (max exclusive); returns min when the range is empty.
    static int Range(int min, int max);
    // Uniform float in [min, max].
    static float Range(float min, float max);
    // A fresh generator seeded from the process source.
    static Generator NewGenerator() { return Generator(NextSeed()); }
};

}  // namespace engine
