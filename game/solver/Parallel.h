#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace game::solver {

// body(i) for every i in [begin, end) on `threads` threads (this one among them), handed out in
// chunks so that uneven work evens out.
template <typename F>
void ParallelFor(uint64_t begin, uint64_t end, int threads, F&& body, uint64_t chunk = 1 << 14) {
    std::atomic<uint64_t> next{begin};
    auto work = [&] {
        for (;;) {
            const uint64_t from = next.fetch_add(chunk, std::memory_order_relaxed);
            if (from >= end) return;
            const uint64_t to = std::min(end, from + chunk);
            for (uint64_t i = from; i < to; ++i)
                body(i);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

inline int ThreadsOrCores(int threads) {
    return threads > 0 ? threads
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace game::solver
