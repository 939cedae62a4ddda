#include "game/telemetry/CrashReportingTester.h"

#include <cstdint>

#include "engine/core/Log.h"
#include "game/telemetry/TelemetryInit.h"

namespace game {

namespace {
// Read at run time, so that the compiler cannot see the write below and drop it. Not null: a
// null store is caught by the undefined-behaviour sanitizer before it can fault.
volatile std::uintptr_t g_unmapped_address = 0x10;
}  // namespace

void CrashReportingTester::Start() {
    StartRoutine(CrashAfterStartUp());
}

engine::Routine CrashReportingTester::CrashAfterStartUp() {
    co_await TelemetryInit::InitializeAsync().Wait();
    // One frame more, so that crash reporting, waiting for the same task, is switched on.
    co_await engine::NextFrame{};
    CrashNow();
}

void CrashReportingTester::CrashNow() {
    engine::Log::Warning("Crash test: the process dies now on purpose.");
    *reinterpret_cast<volatile int*>(g_unmapped_address) = 1;
}

}  // namespace game
