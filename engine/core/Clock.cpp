#include "engine/core/Clock.h"

#include <chrono>
#include <cmath>

namespace engine {

namespace {
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

RealClock::RealClock() : start_ns_(SteadyNs()) {}

double RealClock::Seconds() const {
    return static_cast<double>(SteadyNs() - start_ns_) * 1e-9;
}

int64_t RealClock::UnixTimeNow() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t VirtualClock::UnixTimeNow() const {
    // A tiny epsilon keeps 1/60 s steps that add up to a whole second from flooring one short.
    return unix_start_ + static_cast<int64_t>(std::floor(seconds_ + skipped_ + 1e-9));
}

}  // namespace engine
