// Rates of the service's two storage hot paths: UpdateSession (one per relayed move) and
// AutoMatch, from several request threads at once, on SQLite and, when
// DORMAKEL_BENCH_PG_URL names a server (tools/pg.sh start DIR prints one), on PostgreSQL.
//
//   build/NAME/bin/store_bench [--benchmark_filter=...]
//
// SQLite works in a fresh file under the temp folder; PostgreSQL in a fresh schema, dropped at
// the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <string>

#include "server/store/Store.h"

namespace {

using server::ResultRecord;
using server::SessionRecord;
using server::Store;

class BenchDatabases {
  public:
    ~BenchDatabases() {
        stores_.clear();
        if (!schema_.empty()) {
            try {
                pqxx::connection c(pg_base_);
                pqxx::nontransaction tx(c);
                tx.exec("DROP SCHEMA " + schema_ + " CASCADE");
            } catch (const std::exception&) {
            }
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // The shared store of a backend, made on first use; nullptr when it is not configured.
    Store* Get(const std::string& backend) {
        std::lock_guard lock(mutex_);
        if (auto found = stores_.find(backend); found != stores_.end()) return found->second.get();
        std::string url;
        if (backend == "sqlite") {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "dormakel-store-bench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) return nullptr;
            dir_ = pattern;
            url = "sqlite:" + (dir_ / "bench.db").string();
        } else {
            const char* base = getenv("DORMAKEL_BENCH_PG_URL");
            if (base == nullptr || *base == '\0') return nullptr;
            pg_base_ = base;
            schema_ = "dk_bench_" + std::to_string(getpid());
            pqxx::connection c(pg_base_);
            pqxx::nontransaction tx(c);
            tx.exec("CREATE SCHEMA " + schema_);
            url = pg_base_ + (pg_base_.find('?') == std::string::npos ? "?" : "&") +
                  "options=-csearch_path%3D" + schema_;
        }
        auto store = server::OpenStore(url);
        store->Migrate();
        return (stores_[backend] = std::move(store)).get();
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Store>> stores_;
    std::filesystem::path dir_;
    std::string pg_base_;
    std::string schema_;
};

BenchDatabases* databases = nullptr;
std::atomic<int> run_counter{0};

// The service's wait of an automatic room; rooms are stamped with the real time, so that
// threads never expire each other's rooms.
constexpr int64_t kAutoWaitSeconds = 120;

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

SessionRecord Fresh(const std::string& id, int64_t at) {
    SessionRecord s;
    s.id = id;
    s.board = "GGGGG.....TT..T..T......";
    s.created_at = at;
    return s;
}

// Each thread relays the moves of a match of its own, as request threads do for many matches.
void UpdateSessionRate(benchmark::State& state, const std::string& backend) {
    Store* store = databases->Get(backend);
    if (store == nullptr) {
        state.SkipWithError("DORMAKEL_BENCH_PG_URL is not set");
        return;
    }
    const std::string tag = std::to_string(run_counter++);
    const std::string goat = "g" + tag;
    const std::string tiger = "t" + tag;
    const std::string room = "bench-match-" + tag;
    {
        // One pairing at a time, so that each thread's two players meet each other.
        static std::mutex pairing;
        std::lock_guard lock(pairing);
        const int64_t now = Now();
        store->AutoMatch(tiger, Fresh(room, now), now, kAutoWaitSeconds, 1);
        if (!store->AutoMatch(goat, Fresh("unused-" + tag, now), now, kAutoWaitSeconds, 1)
                 .matched) {
            state.SkipWithError("the players were not paired");
            return;
        }
    }
    int64_t move = 0;
    std::chrono::steady_clock::duration worst{};
    for (auto _ : state) {
        ++move;
        const auto started = std::chrono::steady_clock::now();
        const bool written =
            store->UpdateSession(room, [move](SessionRecord& s, std::vector<ResultRecord>&) {
                s.board[static_cast<size_t>(move % 24)] = move % 2 == 0 ? 'G' : '.';
                s.turn = s.turn == 1 ? 2 : 1;
                s.last_move_at = move;
                return true;
            });
        worst = std::max(worst, std::chrono::steady_clock::now() - started);
        if (!written) {
            state.SkipWithError("the match was not found");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The slowest single update, averaged over the threads: fairness between request threads.
    state.counters["worst_ms"] = benchmark::Counter(
        std::chrono::duration<double, std::milli>(worst).count(), benchmark::Counter::kAvgThreads);
}

// Players arriving one after another: every second arrival completes a pair.
void AutoMatchRate(benchmark::State& state, const std::string& backend) {
    Store* store = databases->Get(backend);
    if (store == nullptr) {
        state.SkipWithError("DORMAKEL_BENCH_PG_URL is not set");
        return;
    }
    const std::string tag = "a" + std::to_string(run_counter++) + "-";
    int64_t n = 0;
    for (auto _ : state) {
        const std::string player = tag + std::to_string(++n);
        const int64_t now = Now();
        benchmark::DoNotOptimize(
            store->AutoMatch(player, Fresh("room-" + player, now), now, kAutoWaitSeconds, 1));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BenchDatabases owned;
    databases = &owned;
    for (const std::string backend : {"sqlite", "postgresql"}) {
        benchmark::RegisterBenchmark(("UpdateSession/" + backend).c_str(), UpdateSessionRate,
                                     backend)
            ->ThreadRange(1, 16)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("AutoMatch/" + backend).c_str(), AutoMatchRate, backend)
            ->ThreadRange(1, 16)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
