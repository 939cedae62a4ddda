#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace game::solver {

// A table file: a fixed header, then one zstd frame. The header is written last, once the
// frame's size is known, through a temporary file renamed into place, so that a reader never
// meets half a table.
class TableFile {
  public:
    // `header` is rewritten with the frame's size by `sizeAt` (its byte offset) before it goes
    // to disk.
    static bool Write(const std::string& path, std::vector<uint8_t> header, size_t sizeAt,
                      std::span<const uint8_t> raw, int level, std::string& error);
    // Reads the header (its size given), hands it to `check`, then decompresses the frame of
    // `rawSize` bytes (asked from the header by `check`); nullopt with `error` on any fault.
    template <typename Header, typename Check>
    static std::optional<std::vector<uint8_t>> Read(const std::string& path, Header& header,
                                                    Check&& check, std::string& error) {
        std::vector<uint8_t> bytes(sizeof(Header));
        if (!OpenHeader(path, bytes, error)) return std::nullopt;
        std::memcpy(&header, bytes.data(), sizeof(Header));
        uint64_t rawSize = 0;
        if (!check(header, rawSize, error)) return std::nullopt;
        return ReadFrame(path, sizeof(Header), rawSize, error);
    }

  private:
    static bool OpenHeader(const std::string& path, std::vector<uint8_t>& header,
                           std::string& error);
    static std::optional<std::vector<uint8_t>> ReadFrame(const std::string& path, size_t offset,
                                                         uint64_t rawSize, std::string& error);
};

}  // namespace game::solver
