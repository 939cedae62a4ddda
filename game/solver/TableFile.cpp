/*
 * Keeps a byte array on disk as a header followed by one zstd frame. Write streams the compressed
 * chunks into a `.part` file, goes back to patch the frame's size into the header, then renames
 * the file onto the real path. Reading opens the file twice: OpenHeader fetches the header bytes,
 * and ReadFrame starts just behind them once the raw size is known. Failures come back as false or
 * nullopt with a message in `error`.
 */
#include "game/solver/TableFile.h"

#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace game::solver {
namespace {

constexpr size_t kChunk = size_t{1} << 20;

struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

// `path` is not touched before the final rename, so an earlier table there survives a failed run.
// `sizeAt` plus 8 must stay within the header, as the frame's size is copied there as a raw
// uint64_t.
bool TableFile::Write(const std::string& path, std::vector<uint8_t> header, size_t sizeAt,
                      std::span<const uint8_t> raw, int level, std::string& error) {
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // Reserves the header's room, so that the frame begins at offset header.size().
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    const std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, 4);
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), raw.size());
    std::vector<uint8_t> chunk(kChunk);
    ZSTD_inBuffer in{raw.data(), raw.size(), 0};
    uint64_t written = 0;
    for (;;) {
        ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
        // All input is offered at once with ZSTD_e_end; the result is what is still to be flushed,
        // so 0 means the frame is complete.
        const size_t left = ZSTD_compressStream2(cctx.get(), &o, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) {
            error = std::string("compressing: ") + ZSTD_getErrorName(left);
            return false;
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(o.pos));
        written += o.pos;
        if (left == 0) break;
    }
    std::memcpy(header.data() + sizeAt, &written, sizeof written);
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    out.close();
    // Stream errors stick, so this one check covers the open, the writes, the seek and the close.
    if (!out) {
        error = "cannot write " + temporary;
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path;
        return false;
    }
    return true;
}

bool TableFile::OpenHeader(const std::string& path, std::vector<uint8_t>& header,
                           std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (!in) {
        error = path + " is not a table";
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> TableFile::ReadFrame(const std::string& path, size_t offset,
                                                         uint64_t rawSize, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> raw(rawSize);
    const std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
    std::vector<uint8_t> chunk(kChunk);
    ZSTD_outBuffer out{raw.data(), raw.size(), 0};
    // Starts nonzero so that a file without any frame bytes, or one that cannot be reopened, ends
    // as "cut short".
    size_t last = 1;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        ZSTD_inBuffer frame{chunk.data(), static_cast<size_t>(in.gcount()), 0};
        while (frame.pos < frame.size) {
            const size_t before = frame.pos, wrote = out.pos;
            last = ZSTD_decompressStream(dctx.get(), &out, &frame);
            if (ZSTD_isError(last)) {
                error = path + " does not decompress: " + ZSTD_getErrorName(last);
                return std::nullopt;
            }
            if (last == 0 && frame.pos < frame.size) {
                error = path + " holds more than one table";
                return std::nullopt;
            }
            // No progress with input left means `raw` is full while the frame still has data to
            // give.
            if (frame.pos == before && out.pos == wrote) {
                error = path + " holds more than its header says";
                return std::nullopt;
            }
        }
    }
    if (last != 0 || out.pos != raw.size()) {
        error = path + " is cut short";
        return std::nullopt;
    }
    return raw;
}

}  // namespace game::solver
