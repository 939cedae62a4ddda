#include "engine/telemetry/CrashHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <typeinfo>

namespace engine {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = std::size(kSignals);
constexpr int kMaxFrames = 64;
constexpr const char* kReportPrefix = "crash-";
constexpr const char* kReportSuffix = ".txt";
constexpr const char* kTakenMarker = ".reported";

// Everything the signal handler reads is made before any crash.
char g_report_path[4096];
char g_header[512];
char g_scene[2][CrashHandler::kMaxSceneName + 1];
std::atomic<int> g_scene_slot{0};
std::atomic<bool> g_exceptions_fatal{false};
std::atomic<long> g_owner{0};  // the thread writing the report
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;
// Room to run on after a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

std::mutex g_install_mutex;
bool g_installed = false;

// --- Async-signal-safe helpers: no allocation, no locks, no stdio.

long ThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

void Put(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// `value` in decimal, at least `width` digits; `out` must hold 21 + width bytes.
void FormatDecimal(char* out, unsigned long long value, int width = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 20);
    while (n < width && n < 20)
        digits[n++] = '0';
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

void PutNumber(int fd, long long value) {
    char text[32];
    if (value < 0) {
        text[0] = '-';
        FormatDecimal(text + 1, static_cast<unsigned long long>(-(value + 1)) + 1);
    } else {
        FormatDecimal(text, static_cast<unsigned long long>(value));
    }
    Put(fd, text);
}

void PutHex(int fd, uintptr_t value) {
    char text[2 + 2 * sizeof value + 1];
    char* p = text + sizeof text - 1;
    *p = '\0';
    do {
        *--p = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    Put(fd, p);
}

// UTC as "2026-01-01T00:00:00Z", or "20260101T000000Z" when `compact`; `out` holds 32 bytes.
void FormatUtc(int64_t unix_seconds, char* out, bool compact) {
    int64_t days = unix_seconds / 86400;
    int64_t rest = unix_seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a civil date (Howard Hinnant's algorithm); pure arithmetic, safe in a handler.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const int64_t fields[6] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
    const char* separators = compact ? "\0\0T\0\0Z" : "--T::Z";
    char* p = out;
    for (int i = 0; i < 6; ++i) {
        FormatDecimal(p, static_cast<unsigned long long>(std::max<int64_t>(fields[i], 0)),
                      i == 0 ? 4 : 2);
        p += std::strlen(p);
        if (separators[i] != '\0') *p++ = separators[i];
    }
    *p = '\0';
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// True for the first thread to crash. The same thread coming back (the abort that follows an
// exception report) gets false; any other thread waits here for the process to end.
bool Claim() {
    const long self = ThreadId();
    long expected = 0;
    if (g_owner.compare_exchange_strong(expected, self)) return true;
    if (expected == self) return false;
    for (;;)
        ::pause();
}

int OpenReport() {
    return ::open(g_report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
}

void PutCommon(int fd) {
    Put(fd, g_header);
    const char* scene = g_scene[g_scene_slot.load(std::memory_order_acquire)];
    Put(fd, "scene: ");
    Put(fd, scene[0] != '\0' ? scene : "(none)");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char when[32];
    FormatUtc(now.tv_sec, when, false);
    Put(fd, "\ntime: ");
    Put(fd, when);
    Put(fd, "\n");
}

void PutBacktrace(int fd) {
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    Put(fd, "backtrace:\n");
    ::backtrace_symbols_fd(frames, n, fd);
}

void WriteSignalReport(int signal, const siginfo_t* info) {
    const int fd = OpenReport();
    if (fd < 0) return;
    PutCommon(fd);
    Put(fd, "signal: ");
    PutNumber(fd, signal);
    Put(fd, " ");
    Put(fd, SignalName(signal));
    // A fault names the address it touched; a signal sent by kill or abort has none.
    if (info && info->si_code > 0 && signal != SIGABRT) {
        Put(fd, " at address ");
        PutHex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
    }
    Put(fd, "\n");
    PutBacktrace(fd);
    ::close(fd);
}

void OnSignal(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (Claim()) WriteSignalReport(signal, info);
    // On to whoever had the signal before: a fault returns and happens again under that
    // handler, with its own address and context; a sent signal is sent again.
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
    }
    errno = saved_errno;
    if (!info || info->si_code <= 0) ::raise(signal);
}

// --- The uncaught-exception hook runs outside a signal handler and may allocate.

std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::string CurrentExceptionText() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "std::terminate without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return Demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? Demangle(type->name()) : std::string("unknown exception");
    }
}

void WriteExceptionReport() {
    const std::string text = CurrentExceptionText();
    const int fd = OpenReport();
    if (fd < 0) return;
    PutCommon(fd);
    Put(fd, "exception: ");
    Put(fd, text.c_str());
    Put(fd, "\n");
    PutBacktrace(fd);
    ::close(fd);
}

[[noreturn]] void OnTerminate() {
    if (g_exceptions_fatal.load() && Claim()) WriteExceptionReport();
    // The platform's handler says what was thrown on stderr and aborts.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

bool IsReportName(const std::string& name) {
    const std::string prefix = kReportPrefix, suffix = kReportSuffix;
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

}  // namespace

bool CrashHandler::Install(const Options& options, std::string& error) {
    std::lock_guard lock(g_install_mutex);
    if (g_installed) return true;
    std::error_code ec;
    std::filesystem::create_directories(options.folder, ec);
    if (ec) {
        error = "cannot make the crash report folder '" + options.folder.string() +
                "': " + ec.message();
        return false;
    }
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    FormatUtc(now, stamp, true);
    char pid[32];
    FormatDecimal(pid, static_cast<unsigned long long>(::getpid()), 10);
    const std::string path =
        (options.folder / (std::string(kReportPrefix) + stamp + "-" + pid + kReportSuffix))
            .string();
    if (path.size() >= sizeof g_report_path) {
        error = "the crash report folder's path is too long";
        return false;
    }
    std::memcpy(g_report_path, path.c_str(), path.size() + 1);
    char started[32];
    FormatUtc(now, started, false);
    const std::string header = "Dormakel crash report\nversion: " + options.version.substr(0, 64) +
                               "\npid: " + std::to_string(::getpid()) + "\nstarted: " + started +
                               "\n";
    std::memcpy(g_header, header.c_str(), std::min(header.size() + 1, sizeof g_header));
    g_header[sizeof g_header - 1] = '\0';

    // The first backtrace loads libgcc's unwinder, which allocates: not inside a handler.
    void* frames[2];
    ::backtrace(frames, 2);

    // A stack of its own, so that a stack overflow can still be reported; a sanitizer's, when
    // it has set one, is left in place.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own{};
        own.ss_sp = g_alt_stack;
        own.ss_size = sizeof g_alt_stack;
        ::sigaltstack(&own, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_previous_terminate = std::set_terminate(OnTerminate);
    g_installed = true;
    return true;
}

bool CrashHandler::Installed() {
    std::lock_guard lock(g_install_mutex);
    return g_installed;
}

std::filesystem::path CrashHandler::ReportFile() {
    std::lock_guard lock(g_install_mutex);
    return g_installed ? std::filesystem::path(g_report_path) : std::filesystem::path();
}

void CrashHandler::SetScene(std::string_view scene) {
    const int next = 1 - g_scene_slot.load(std::memory_order_relaxed);
    const size_t n = std::min(scene.size(), kMaxSceneName);
    std::memcpy(g_scene[next], scene.data(), n);
    g_scene[next][n] = '\0';
    g_scene_slot.store(next, std::memory_order_release);
}

void CrashHandler::SetReportUncaughtExceptionsAsFatal(bool on) {
    g_exceptions_fatal.store(on);
}

std::vector<std::filesystem::path> CrashHandler::TakeUnreported(
    const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::string taken;
    if (std::ifstream marker(folder / kTakenMarker); marker) std::getline(marker, taken);

    // Names hold the start time and a padded pid, so their order is the order of the runs.
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && IsReportName(name) && name > taken) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) return {};

    const fs::path temporary = folder / (std::string(kTakenMarker) + ".new");
    {
        std::ofstream marker(temporary, std::ios::trunc);
        marker << names.back() << '\n';
    }
    fs::rename(temporary, folder / kTakenMarker, ec);

    std::vector<fs::path> reports;
    for (const std::string& name : names)
        reports.push_back(folder / name);
    return reports;
}

}  // namespace engine
