/*
 * Adds newline-terminated records to one file and shifts that file through numbered names as it
 * fills. Append holds the mutex throughout and drives the private steps, which change fd_ and
 * size_ and so rely on their caller for the lock. The file is opened by the first append, not at
 * construction, and size_ is a running count taken afresh from the file at each open.
 */
#include "engine/telemetry/EventLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "engine/core/Log.h"

namespace engine {

namespace {
std::filesystem::path Rotated(const std::filesystem::path& file, int index) {
    return file.string() + "." + std::to_string(index);
}

// write may accept only part of the data, so the loop goes on from where it stopped. On false,
// errno still holds the cause for the caller's message.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

EventLog::EventLog(Options options) : options_(std::move(options)) {}

EventLog::~EventLog() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void EventLog::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool EventLog::OpenLocked() {
    if (fd_ >= 0) return true;
    fd_ = ::open(options_.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0) {
        if (!warned_) {
            warned_ = true;
            Log::Warning("analytics events cannot be written to '" + options_.file.string() +
                         "': " + std::generic_category().message(errno));
        }
        return false;
    }
    struct stat st {};
    // If the size cannot be read, the limit counts only what is written from this open on.
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    return true;
}

void EventLog::RotateLocked() {
    // An open descriptor follows its file through a rename, so without this close new records
    // would go on into FILE.1.
    CloseLocked();
    std::error_code ec;
    if (options_.kept_files <= 0) {
        std::filesystem::remove(options_.file, ec);
        return;
    }
    // Works from the oldest down so that no rename lands on a file still needed: with kept_files
    // 3, .3 is removed, .2 becomes .3, .1 becomes .2 and the current file becomes .1. Errors are
    // ignored, since early rotations find some of these names missing.
    std::filesystem::remove(Rotated(options_.file, options_.kept_files), ec);
    for (int i = options_.kept_files - 1; i >= 1; --i) {
        std::filesystem::rename(Rotated(options_.file, i), Rotated(options_.file, i + 1), ec);
    }
    std::filesystem::rename(options_.file, Rotated(options_.file, 1), ec);
}

bool EventLog::Append(std::string_view line) {
    std::string record(line);
    record += '\n';
    std::lock_guard lock(mutex_);
    if (!OpenLocked()) return false;
    // A line longer than the limit still goes out, alone in a fresh file.
    if (size_ > 0 && size_ + record.size() > options_.max_bytes) {
        RotateLocked();
        if (!OpenLocked()) return false;
    }
    if (!WriteAll(fd_, record.data(), record.size())) {
        if (!warned_) {
            warned_ = true;
            Log::Warning("analytics event lost: writing '" + options_.file.string() +
                         "' failed: " + std::generic_category().message(errno));
        }
        CloseLocked();  // reopened, and measured again, by the next event
        return false;
    }
    size_ += record.size();
    return true;
}

}  // namespace engine
