#pragma once

#include <cstdint>

namespace engine {

// Time source of a run. `Seconds` is monotonic frame time; `UnixTimeNow` is whole UTC seconds.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double Seconds() const = 0;
    virtual int64_t UnixTimeNow() const = 0;
};

class RealClock final : public Clock {
  public:
    RealClock();
    double Seconds() const override;
    int64_t UnixTimeNow() const override;

  private:
    int64_t start_ns_;
};

// Time moves only when told: frames advance it, and a skip moves the wall clock alone, the way a
// device that slept would see it.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(int64_t unix_start) : unix_start_(unix_start) {}
    double Seconds() const override { return seconds_; }
    int64_t UnixTimeNow() const override;

    void Advance(double seconds) { seconds_ += seconds; }
    void SkipWallClock(double seconds) { skipped_ += seconds; }

  private:
    int64_t unix_start_;
    double seconds_ = 0.0;
    double skipped_ = 0.0;
};

}  // namespace engine
