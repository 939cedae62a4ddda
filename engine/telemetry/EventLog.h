#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace engine {

// An append-only file of one line per event. Each line goes out in one write(2) as it is
// logged, so a crash loses nothing already logged. When the next line would take the file past
// `max_bytes` the file is rotated: FILE becomes FILE.1, FILE.1 becomes FILE.2 and so on, and the
// oldest beyond `kept_files` is removed. Thread-safe.
class EventLog {
  public:
    struct Options {
        std::filesystem::path file;
        std::uintmax_t max_bytes = 1024 * 1024;
        int kept_files = 3;  // rotated files kept besides the current one
    };

    explicit EventLog(Options options);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends `line` and a line feed. False when the file cannot be written; the first failure
    // is logged as a warning, later ones are not (an event a second must not flood the log).
    bool Append(std::string_view line);

    const std::filesystem::path& file() const { return options_.file; }

  private:
    bool OpenLocked();
    void RotateLocked();
    void CloseLocked();

    const Options options_;
    std::mutex mutex_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
    bool warned_ = false;
};

}  // namespace engine
