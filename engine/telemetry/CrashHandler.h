#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Writes a crash report when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) or, once switched on, of an uncaught exception: what ended it, a backtrace,
// the version and the scene on screen. Inside the signal handler only async-signal-safe calls
// are made (open, write, close, clock_gettime, and glibc's backtrace, loaded at install): the
// report's path and its fixed lines are prepared at install and the scene is kept in a fixed
// buffer. After writing, the signal goes on to the handler that was there before, the default
// action or a sanitizer's, so the process ends as it would have and a sanitizer still prints its
// own report. One report per process: the first thread to crash writes it.
class CrashHandler {
  public:
    struct Options {
        std::filesystem::path folder;  // made if missing
        std::string version;
    };
    static constexpr size_t kMaxSceneName = 127;

    // Once per process; later calls change nothing and answer true. False, with `error` set,
    // when the folder cannot be made or its path is too long for the handler's buffer.
    static bool Install(const Options& options, std::string& error);
    static bool Installed();
    // Where this run's report goes if it crashes.
    static std::filesystem::path ReportFile();

    // The scene named in a report; longer names are cut. Main thread.
    static void SetScene(std::string_view scene);
    // An uncaught exception gets a report of its own, with its type and text. While off, it
    // ends the process through the platform's terminate handler, whose abort is then reported
    // as SIGABRT.
    static void SetReportUncaughtExceptionsAsFatal(bool on);

    // Reports in `folder` written by earlier runs and not taken before, oldest first. The
    // reports stay where they are; the folder remembers which have been taken.
    static std::vector<std::filesystem::path> TakeUnreported(const std::filesystem::path& folder);
};

}  // namespace engine
