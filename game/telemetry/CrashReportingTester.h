#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"

namespace game {

// Proves crash reporting end to end (the app's --crash-test): on its first frame after the
// telemetry start-up has finished it makes the process die of a real memory fault, which the
// crash handler reports. An exception would not do: the engine catches what a component
// throws and logs it, so it never reaches the crash handler. No screen places it.
class CrashReportingTester : public engine::Component {
    DK_COMPONENT(CrashReportingTester)
  public:
    void Start() override;

    // Writes through an address that is never mapped. Out of line, so that the report's
    // backtrace names it.
    [[gnu::noinline]] static void CrashNow();

  private:
    engine::Routine CrashAfterStartUp();
};

}  // namespace game
