/*
 * Sends each log line to one replaceable process-wide sink, or to stderr while the sink is empty,
 * with a single mutex covering both the call and the replacement.
 */
#include "engine/core/Log.h"

#include <cstdio>
#include <mutex>

namespace engine {
namespace {
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}
Log::Sink& CurrentSink() {
    static Log::Sink sink;
    return sink;
}
}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void Log::WriteToStderr(LogLevel level, std::string_view text) {
    // The precision bounds the text, because a string_view need not end in a null byte.
    std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()),
                 text.data());
}

void Log::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(level, text);
    } else {
        WriteToStderr(level, text);
    }
}

Log::Sink Log::SetSink(Sink sink) {
    // Waits for a Write in progress, so once this returns the old sink is no longer being called
    // through the log.
    std::lock_guard lock(SinkMutex());
    Sink old = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return old;
}

}  // namespace engine
