/*
 * Answers a request to analyse a board position, from a cache where possible and otherwise by a
 * search limited in nodes and time. Analyse parses the request into a board, looks up its
 * canonical text in Cache, and on a miss takes one of a fixed number of search slots before
 * running the analyser. The solver tables are loaded once by LoadedTables, either ahead of time
 * through Preload or by the first search. Requests may run at the same time, so the cache and the
 * tables each have a mutex and the slots an atomic counter.
 */
#include "server/Analyses.h"

#include <filesystem>

#include "engine/core/Log.h"
#include "game/solver/AnalyseLine.h"
#include "game/solver/MovementTable.h"
#include "game/solver/PlacementTable.h"
#include "game/solver/PositionAnalyser.h"
#include "server/Limits.h"

namespace server {

namespace solver = game::solver;

namespace {

// Bits of the transposition table of one search: 16 MiB, for each search running at once.
constexpr int kTranspositionBits = 20;
// A position text is 29 characters; anything much longer is no position.
constexpr size_t kLongestPosition = 64;

}  // namespace

// Answers by position text, the least recently asked dropped first.
struct Analyses::Cache {
    // Returns a copy, since another thread may drop the entry once the lock is released. The
    // splice moves the node to the front without invalidating the iterator held in `index`.
    std::optional<Json> Find(const std::string& key) {
        std::lock_guard lock(mutex);
        const auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        order.splice(order.begin(), order, it->second);
        return it->second->second;
    }

    void Keep(const std::string& key, const Json& body, size_t capacity) {
        if (capacity == 0) return;
        std::lock_guard lock(mutex);
        // Two requests can miss on the same position and both search it. The second to finish just
        // refreshes the entry; a second list node under that key would leave list and index out of
        // step.
        if (const auto it = index.find(key); it != index.end()) {
            order.splice(order.begin(), order, it->second);
            return;
        }
        order.emplace_front(key, body);
        index.emplace(key, order.begin());
        // With capacity 2, after storing A and B and asking for A again, storing C drops B. The
        // index entry goes first, because its key is read from the list node that pop_back
        // destroys.
        while (index.size() > capacity) {
            index.erase(order.back().first);
            order.pop_back();
        }
    }

    std::mutex mutex;
    std::list<std::pair<std::string, Json>> order;
    std::unordered_map<std::string, std::list<std::pair<std::string, Json>>::iterator> index;
};

Analyses::Analyses(Context& ctx) : ctx_(ctx), cache_(std::make_unique<Cache>()) {}

// Defined here, where Cache is a complete type, as unique_ptr needs that to delete it.
Analyses::~Analyses() = default;

void Analyses::Preload() {
    LoadedTables();
}

solver::Tables Analyses::LoadedTables() {
    std::lock_guard lock(table_mutex_);
    // Also true after a failed load, so a missing or damaged file is reported once and not read
    // again for each request. The pointers are null for tables that were not loaded; the others
    // belong to this object and must not outlive it.
    if (table_tried_) return {table_.get(), placement_.get()};
    table_tried_ = true;
    const std::string& path = ctx_.config.analysis.movement_table;
    if (path.empty()) {
        engine::Log::Warning("analyse: no movement table configured; its positions stay unknown");
        return {};
    }
    std::string error;
    if (std::optional<solver::MovementTable> t = solver::MovementTable::Load(path, error)) {
        table_ = std::make_unique<solver::MovementTable>(std::move(*t));
        engine::Log::Info("analyse: movement table loaded");
    } else {
        engine::Log::Error("analyse: movement table not loaded: " + error);
        return {};
    }
    // The placement levels, where there are any, lie beside it.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // The error_code overload gives false when the folder cannot be examined, where the other one
    // would throw. Without a first level the movement table is used alone.
    if (std::filesystem::exists(folder / solver::PlacementTable::FileName(1), ec)) {
        if (std::optional<solver::PlacementTable> p =
                solver::PlacementTable::Load(folder.string(), error)) {
            placement_ = std::make_unique<solver::PlacementTable>(std::move(*p));
            engine::Log::Info("analyse: placement table loaded, " +
                              std::to_string(placement_->Reach()) + " levels of goats in hand");
        } else {
            engine::Log::Error("analyse: placement table not loaded: " + error);
        }
    }
    return {table_.get(), placement_.get()};
}

Answer Analyses::Analyse(const Request& request) {
    constexpr const char* kKey = "message";
    if (!limits::AllowAnalysis(ctx_, request.caller->user.id)) {
        LogRefusal("analyse", "over the player's limit");
        return limits::TooMany(kKey, "Too many analyses. Please wait a minute.");
    }
    std::string text = request.Field("position");
    if (text.empty()) {
        const std::string& spots = request.Field("spots");
        const std::string& side = request.Field("side");
        const std::string& inHand = request.Field("in_hand");
        // One field is enough to build the text, so an incomplete request reaches the parser and
        // gets its error, not the general hint below.
        if (!spots.empty() || !side.empty() || !inHand.empty())
            text = spots + " " + side + " " + inHand;
    }
    std::string error = "send a position as SPOTMAP SIDE INHAND";
    std::optional<solver::MaskBoard> board;
    if (!text.empty() && text.size() <= kLongestPosition)
        board = solver::ParsePosition(text, error);
    if (!board) {
        LogRefusal("analyse", "not a position");
        return Reply(status::kBadRequest, kKey, "Not a position: " + error + ".");
    }

    // Built from the parsed board and not from the request, so different spellings of one position
    // share a cache entry.
    const std::string key = solver::PositionText(*board);
    std::optional<Json> found = cache_->Find(key);
    if (!found) {
        const AnalysisConfig& limits = ctx_.config.analysis;
        // fetch_add returns the count before this request: with `searches` 2 and two running it
        // gives 2, so the request takes its own step back and is refused. Release is created only
        // past this point, so no slot is given back twice.
        if (searching_.fetch_add(1) >= limits.searches) {
            searching_.fetch_sub(1);
            LogRefusal("analyse", "every search is busy");
            return Reply(status::kUnavailable, kKey, "The analysis is busy. Please try again.");
        }
        struct Release {
            std::atomic<int>& count;
            ~Release() { count.fetch_sub(1); }
        } release{searching_};
        solver::PositionAnalyser analyser(LoadedTables(), kTranspositionBits);
        analyser.SetNodeLimit(static_cast<uint64_t>(limits.search_nodes));
        // Taken after the tables are loaded, so the first search does not lose its time to reading
        // files.
        const auto deadline =
            solver::PositionAnalyser::Clock::now() + std::chrono::milliseconds(limits.search_ms);
        found = solver::AnalysisJson(analyser.Analyse(*board, deadline));
        // The node bound gives every instance the same answer; one the clock cut short is a
        // matter of load and is not kept.
        if (solver::PositionAnalyser::Clock::now() < deadline) {
            cache_->Keep(key, *found, static_cast<size_t>(limits.cache_entries));
        }
    }
    Answer answer;
    answer.body["status"] = 6;
    // Copied after the status is set, so an analysis entry named "status" would replace it.
    for (auto& [name, value] : found->items())
        answer.body[name] = value;
    return answer;
}

}  // namespace server
