#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace engine {

class Runtime;

// Drives a headless run from a script: one command a line, one JSON line for each command that
// answers, written and flushed at once so that another program can drive the run over a pipe.
// A command that cannot be carried out answers {"error": "..."}; the run goes on and the exit
// status becomes 1.
class ScriptDriver {
  public:
    static constexpr double kFrameSeconds = 1.0 / 60.0;
    // `until` waits at most this long, and advances virtual time by at most this much a frame
    // when the real time between frames was longer (a frame that waited for background work).
    static constexpr double kMaxUntilSeconds = 600.0;
    static constexpr double kMaxUntilFrameSeconds = 4 * kFrameSeconds;
    using ScreenshotFn = std::function<bool(Runtime&, const std::string& file, std::string& error)>;

    ScriptDriver(Runtime& runtime, VirtualClock& clock, std::ostream& out);
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    void SetScreenshot(ScreenshotFn screenshot) { screenshot_ = std::move(screenshot); }
    // Fields of stored JSON records whose values `settings get` shows as "<hidden>" (an access
    // token kept inside a record, say): answers end up in bug reports and test logs.
    void HideStoredFields(std::vector<std::string> names) { hidden_fields_ = std::move(names); }

    // A command the game adds: it answers one JSON line for the rest of its line and sets `ok`
    // false when that answer is an error.
    using ExtraCommand = std::function<std::string(const std::string& rest, bool& ok)>;
    void AddCommand(const std::string& name, ExtraCommand command);

    // Runs every line until `quit` or the end of input; returns the exit status (0 or 1).
    int Run(std::istream& in);
    // Carries out one line; returns false once the run should end.
    bool Execute(const std::string& line);
    // One frame of 1/60 s of virtual time, begun only when no tracked background work runs.
    void Step();
    bool failed() const { return failed_; }

  private:
    // A command's handler gets the rest of its line; it returns false when the run should end.
    using Handler = bool (ScriptDriver::*)(const std::string& rest);
    using Table = std::map<std::string, Handler, std::less<>>;
    static const Table& Commands();
    static const Table& SettingsCommands();

    void Answer(const std::string& json_line);
    // Answers the error and marks the run failed; returns true so the run goes on.
    bool Fail(const std::string& message);
    bool Dispatch(const std::string& command, const std::string& rest);
    // What `inspect NAME` shows: the component of that type, or every component of the object.
    std::optional<nlohmann::json> InspectState(const std::string& name) const;
    // Runs frames paced at real time until `holds` is true or `seconds` of real time have
    // passed, and answers either way; `describe` says what was seen last, for the error.
    bool RunUntil(double seconds, const std::function<bool()>& holds,
                  const std::function<std::string()>& describe);

    // One handler a command, in the order of the command table.
    bool CmdQuit(const std::string& rest);
    bool CmdClose(const std::string& rest);
    bool CmdSceneQuery(const std::string& rest);
    bool CmdFocusQuery(const std::string& rest);
    bool CmdScene(const std::string& rest);
    bool CmdPress(const std::string& rest);
    bool CmdType(const std::string& rest);
    bool CmdToggle(const std::string& rest);
    bool CmdSlide(const std::string& rest);
    bool CmdKey(const std::string& rest);
    bool CmdAdvance(const std::string& rest);
    bool CmdFrames(const std::string& rest);
    bool CmdClockSkip(const std::string& rest);
    bool CmdClipboard(const std::string& rest);
    bool CmdWheel(const std::string& rest);
    bool CmdSettings(const std::string& rest);
    bool CmdSettingsSet(const std::string& rest);
    bool CmdSettingsGet(const std::string& rest);
    bool CmdSettingsDelete(const std::string& rest);
    bool CmdSettingsClear(const std::string& rest);
    bool CmdInspect(const std::string& rest);
    bool CmdDump(const std::string& rest);
    bool CmdCues(const std::string& rest);
    bool CmdTriggers(const std::string& rest);
    bool CmdLog(const std::string& rest);
    bool CmdScreenshot(const std::string& rest);
    bool CmdUntil(const std::string& rest);
    bool UntilScene(const std::string& name, double seconds);
    bool UntilField(const std::string& name, const std::string& field, const std::string& value,
                    double seconds);

    Runtime& runtime_;
    VirtualClock& clock_;
    std::ostream& out_;
    bool failed_ = false;
    ScreenshotFn screenshot_;
    std::vector<std::string> hidden_fields_;
    std::map<std::string, ExtraCommand, std::less<>> extra_commands_;

    std::mutex log_mutex_;
    std::vector<std::pair<LogLevel, std::string>> log_;
    Log::Sink previous_sink_;
};

}  // namespace engine
