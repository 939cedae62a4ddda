#pragma once

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace engine {

class Runtime;

// Drives a headless run from a script: one command a line, one JSON line for each command that
// answers. A command that cannot be carried out answers {"error": "..."}; the run goes on and
// the exit status becomes 1.
class ScriptDriver {
  public:
    static constexpr double kFrameSeconds = 1.0 / 60.0;
    using ScreenshotFn = std::function<bool(Runtime&, const std::string& file, std::string& error)>;

    ScriptDriver(Runtime& runtime, VirtualClock& clock, std::ostream& out);
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    void SetScreenshot(ScreenshotFn screenshot) { screenshot_ = std::move(screenshot); }

    // Runs every line until `quit` or the end of input; returns the exit status (0 or 1).
    int Run(std::istream& in);
    // Carries out one line; returns false once the run should end.
    bool Execute(const std::string& line);
    // One frame of 1/60 s of virtual time, begun only when no tracked background work runs.
    void Step();
    bool failed() const { return failed_; }

  private:
    void Answer(const std::string& json_line);
    // Answers the error and marks the run failed; returns true so the run goes on.
    bool Fail(const std::string& message);
    bool Dispatch(const std::string& command, const std::string& rest);

    Runtime& runtime_;
    VirtualClock& clock_;
    std::ostream& out_;
    bool failed_ = false;
    ScreenshotFn screenshot_;

    std::mutex log_mutex_;
    std::vector<std::pair<LogLevel, std::string>> log_;
    Log::Sink previous_sink_;
};

}  // namespace engine
