#include "engine/telemetry/CrashHandler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

// The ways a process can die, each in a function of its own with external linkage, so that a
// report's backtrace can name it (the test binary exports its symbols).
namespace crash_cases {

volatile std::uintptr_t g_unmapped = 0x10;

[[gnu::noinline]] void FaultOnAnUnmappedAddress() {
    *reinterpret_cast<volatile int*>(g_unmapped) = 1;
}

// As abort() does it, but not as the function's last instruction: the return address of a call
// there would lie past the function's end, where the backtrace cannot name it.
[[gnu::noinline]] void AbortOnPurpose() {
    ::raise(SIGABRT);
    std::_Exit(5);
}

[[gnu::noinline]] void ThrowFromAThread() {
    std::thread([] { throw std::runtime_error("boom in a thread"); }).join();
}

}  // namespace crash_cases

namespace {

using engine::CrashHandler;
namespace fs = std::filesystem;

std::vector<fs::path> Reports(const fs::path& folder) {
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("crash-") && name.ends_with(".txt")) reports.push_back(entry.path());
    }
    return reports;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs in the child of a death test.
void InstallAndCrash(const fs::path& folder, bool exceptions_fatal, void (*crash)()) {
    std::string error;
    if (!CrashHandler::Install({folder, "9.8.7"}, error)) {
        std::fprintf(stderr, "install failed: %s\n", error.c_str());
        std::_Exit(3);
    }
    CrashHandler::SetScene("SomeOtherScene");
    CrashHandler::SetScene("CrashScene");
    CrashHandler::SetReportUncaughtExceptionsAsFatal(exceptions_fatal);
    crash();
    std::_Exit(4);  // survived
}

// Killed by the signal, or, under a sanitizer that reports the fault itself, exited with its
// error status.
bool DiedOfTheCrash(int status) {
    if (WIFSIGNALED(status)) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3 &&
           WEXITSTATUS(status) != 4 && WEXITSTATUS(status) != 5;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kFaultStderr = "AddressSanitizer: SEGV";  // its report still comes
#else
constexpr const char* kFaultStderr = "";
#endif

TEST(CrashHandlerDeathTest, EachWayOfDyingLeavesOneReport) {
    struct Case {
        const char* name;
        void (*crash)();
        bool exceptions_fatal;
        const char* cause;     // the report's line saying what ended the process
        const char* function;  // named in the backtrace; nullptr when unwinding has left it
        const char* stderr_pattern;
    };
    const Case cases[] = {
        {"a memory fault", crash_cases::FaultOnAnUnmappedAddress, true,
         "signal: 11 SIGSEGV at address 0x10\n", "FaultOnAnUnmappedAddress", kFaultStderr},
        {"an abort", crash_cases::AbortOnPurpose, true, "signal: 6 SIGABRT\n", "AbortOnPurpose",
         ""},
        {"an uncaught exception", crash_cases::ThrowFromAThread, true,
         "exception: std::runtime_error: boom in a thread\n", nullptr, "boom in a thread"},
        {"an uncaught exception before it is reported as fatal", crash_cases::ThrowFromAThread,
         false, "signal: 6 SIGABRT\n", nullptr, "boom in a thread"},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        EXPECT_EXIT(InstallAndCrash(folder.path(), c.exceptions_fatal, c.crash), DiedOfTheCrash,
                    c.stderr_pattern);
        const std::vector<fs::path> reports = Reports(folder.path());
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = Read(reports[0]);
        EXPECT_TRUE(report.starts_with("Dormakel crash report\nversion: 9.8.7\npid: ")) << report;
        EXPECT_NE(report.find("\nscene: CrashScene\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\n" + std::string(c.cause)), std::string::npos) << report;
        const size_t backtrace = report.find("\nbacktrace:\n");
        ASSERT_NE(backtrace, std::string::npos) << report;
        EXPECT_GT(report.size(), backtrace + 12) << "no frames";
        if (c.function) {
            EXPECT_NE(report.find(c.function, backtrace), std::string::npos) << report;
        }
    }
}

TEST(CrashHandlerTest, EachReportIsTakenOnceAndStays) {
    testing_support::TempFolder folder;
    const char* first = "crash-20260101T000000Z-0000000002.txt";
    const char* second = "crash-20260101T000000Z-0000000010.txt";
    for (const char* name : {first, second, "notes.txt", "crash-unfinished.tmp"})
        std::ofstream(folder / name) << "report";

    EXPECT_EQ(CrashHandler::TakeUnreported(folder.path()),
              (std::vector<fs::path>{folder / first, folder / second}))
        << "oldest first, padded numbers in their order";
    EXPECT_TRUE(CrashHandler::TakeUnreported(folder.path()).empty()) << "taken twice";
    EXPECT_TRUE(fs::exists(folder / first) && fs::exists(folder / second));

    const char* later = "crash-20260102T000000Z-0000000001.txt";
    std::ofstream(folder / later) << "report";
    EXPECT_EQ(CrashHandler::TakeUnreported(folder.path()), std::vector<fs::path>{folder / later});
}

TEST(CrashHandlerTest, AFolderThatCannotBeMadeIsRefused) {
    testing_support::TempFolder folder;
    std::ofstream(folder / "a-file") << "x";
    std::string error;
    EXPECT_FALSE(CrashHandler::Install({folder / "a-file" / "crashes", "1"}, error));
    EXPECT_NE(error.find("a-file"), std::string::npos) << error;
    EXPECT_FALSE(CrashHandler::Installed());
}

}  // namespace
