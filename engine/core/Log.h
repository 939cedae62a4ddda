#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

// Process-wide log. Thread-safe; the sink is called under a lock, so a sink must not log itself.
// Never pass a password, an access token, an API key or a whole auth string.
class Log {
  public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }
    static void Write(LogLevel level, std::string_view text);

    // Replaces the sink and returns the previous one; an empty sink restores stderr output.
    static Sink SetSink(Sink sink);
    static void WriteToStderr(LogLevel level, std::string_view text);
};

}  // namespace engine
