/*
 * Gives tests a way to collect log output in memory and to read or write whole files as raw bytes.
 * The capture takes over the process-wide log sink for its own lifetime and hands its entries out
 * by level.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "engine/core/Log.h"

namespace store_test {

using TempDir = testing_support::TempFolder;

// Collects log lines instead of printing them, and restores the previous sink afterwards.
class LogCapture {
  public:
    LogCapture() {
        // The sink keeps `this`, so the object must stay where it is; a copy would leave the sink
        // filling the first object and restore the old sink twice.
        previous_ = engine::Log::SetSink([this](engine::LogLevel level, std::string_view text) {
            entries_.emplace_back(level, std::string(text));
        });
    }
    // Nested captures must end in reverse order, or a sink whose capture is gone gets put back.
    ~LogCapture() { engine::Log::SetSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> At(engine::LogLevel level) const {
        std::vector<std::string> lines;
        for (const auto& [entry_level, text] : entries_) {
            if (entry_level == level) lines.push_back(text);
        }
        return lines;
    }

  private:
    engine::Log::Sink previous_;
    std::vector<std::pair<engine::LogLevel, std::string>> entries_;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    // Truncation replaces earlier content, so a shorter write leaves no old tail.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace store_test
