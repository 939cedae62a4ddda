#include "game/rules/DormakelAI.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/Random.h"
#include "game/rules/DeepCopier.h"

namespace game {

// What a search thread needs. The thread holds its own share, so the opponent may be destroyed
// while it searches.
struct DormakelAI::State {
    State(int searchDepth, Chooser choose) : depth(searchDepth), chooser(std::move(choose)) {}

    const int depth;
    const Chooser chooser;
    std::atomic<bool> isComputing{false};
    std::atomic<int> requestedTurn{Dormakel::GOAT};
    // Written on the main thread only while no search runs; read by the search thread.
    VirtualBoard boardCopy;

    mutable std::mutex resultMutex;
    Move nextMove = Move::None();

    // Recursive, so that a handler may add, remove or even destroy the opponent.
    mutable std::recursive_mutex handlersMutex;
    std::vector<std::pair<int, MoveReadyEventHandler>> handlers;
    int nextHandlerId = 0;
    bool closed = false;

    void Raise(const Move& move) {
        std::lock_guard lock(handlersMutex);
        if (closed || handlers.empty()) return;
        const auto snapshot = handlers;
        for (const auto& [id, handler] : snapshot) {
            if (closed) return;
            const bool stillThere = std::any_of(handlers.begin(), handlers.end(),
                                                [id = id](const auto& h) { return h.first == id; });
            if (stillThere) handler(move);
        }
    }
};

int DormakelAI::MoveReadyEvent::Add(MoveReadyEventHandler handler) {
    if (!handler) return 0;
    std::lock_guard lock(state_->handlersMutex);
    if (state_->closed) return 0;
    const int id = ++state_->nextHandlerId;
    state_->handlers.emplace_back(id, std::move(handler));
    return id;
}

void DormakelAI::MoveReadyEvent::Remove(int id) {
    std::lock_guard lock(state_->handlersMutex);
    std::erase_if(state_->handlers, [id](const auto& h) { return h.first == id; });
}

int DormakelAI::MoveReadyEvent::Count() const {
    std::lock_guard lock(state_->handlersMutex);
    return static_cast<int>(state_->handlers.size());
}

DormakelAI::DormakelAI(int depth, Chooser chooser)
    : state_(std::make_shared<State>(depth, std::move(chooser))), OnMoveReady(state_.get()) {}

DormakelAI::~DormakelAI() {
    // Waits for a handler that is running right now; none is called afterwards.
    std::lock_guard lock(state_->handlersMutex);
    state_->closed = true;
    state_->handlers.clear();
}

int DormakelAI::depth() const {
    return state_->depth;
}

bool DormakelAI::isComputing() const {
    return state_->isComputing.load();
}

Move DormakelAI::nextMove() const {
    std::lock_guard lock(state_->resultMutex);
    return state_->nextMove;
}

int DormakelAI::requestedTurn() const {
    return state_->requestedTurn.load();
}

void DormakelAI::GetAIMove(const VirtualBoard& board, int requestedTurn) {
    bool idle = false;
    if (!state_->isComputing.compare_exchange_strong(idle, true)) return;
    state_->boardCopy = DeepCopier::Copy(board);
    state_->requestedTurn.store(requestedTurn);
    // Drawn here, on the caller's thread, so a seeded run repeats whatever the thread timing.
    const uint32_t seed = engine::Random::NextSeed();
    // Without a thread there is no search: stay idle so the next request can try again.
    if (!engine::BackgroundJobs::Start("DormakelAI search",
                                       [state = state_, seed] { ComputeAIMove(state, seed); })) {
        state_->isComputing.store(false);
    }
}

void DormakelAI::ComputeAIMove(const std::shared_ptr<State>& state, uint32_t seed) {
    SearchContext context(seed);
    const int turn = state->requestedTurn.load();
    const Move move = state->chooser ? state->chooser(state->boardCopy, turn, seed)
                                     : Search(state->boardCopy, state->depth, turn, context).first;
    {
        std::lock_guard lock(state->resultMutex);
        state->nextMove = move;
    }
    state->isComputing.store(false);
    state->Raise(move);
}

DormakelAI::SearchResult DormakelAI::Search(const VirtualBoard& board, int depth, int requestedTurn,
                                            SearchContext& context) {
    VirtualBoard b = DeepCopier::Copy(board);
    return DKMiniMax(b, depth, -INF, INF, requestedTurn == Dormakel::GOAT, context);
}

DormakelAI::SearchResult DormakelAI::DKMiniMax(VirtualBoard& board, int depth, double alpha,
                                               double beta, bool isMax) {
    SearchContext context(engine::Random::NextSeed());
    return DKMiniMax(board, depth, alpha, beta, isMax, context);
}

DormakelAI::SearchResult DormakelAI::DKMiniMax(VirtualBoard& board, int depth, double alpha,
                                               double beta, bool isMax, SearchContext& context) {
    ++context.nodes;
    // Every node lists its moves in a new random order. A leaf never uses its list, so it only
    // draws the seed: the seeded sequence stays that of listing at every node.
    const uint64_t orderSeed = context.NextListingSeed();
    // A depth below zero is treated as a leaf rather than searched without end.
    if (depth <= 0 || board.isGameOver()) return {Move::None(), StaticEvaluation(board)};

    const MoveList moves = board.GetPossibleMoves(orderSeed);
    Move bestMove = Move::None();
    if (isMax) {
        double best = -INF;
        for (const Move move : moves) {
            VirtualBoard copy = DeepCopier::Copy(board);
            copy.PretendAMove(move);
            const double v = DKMiniMax(copy, depth - 1, alpha, beta, false, context).second;
            alpha = std::max(alpha, v);
            // Strict: the first best move of the shuffled list wins, so ties go at random.
            if (v > best) {
                best = v;
                bestMove = move;
            }
            if (alpha >= beta) break;
        }
        return {bestMove, best};
    }
    double best = INF;
    for (const Move move : moves) {
        VirtualBoard copy = DeepCopier::Copy(board);
        copy.PretendAMove(move);
        const double v = DKMiniMax(copy, depth - 1, alpha, beta, true, context).second;
        beta = std::min(beta, v);
        if (v < best) {
            best = v;
            bestMove = move;
        }
        if (beta <= alpha) break;
    }
    return {bestMove, best};
}

double DormakelAI::StaticEvaluation(VirtualBoard& board) {
    if (board.isGameOver()) {
        if (board.winner == Dormakel::TIGER) return -INF;
        if (board.winner == Dormakel::GOAT) return INF;
        return 0.0;
    }
    return static_cast<double>(150 * board.GetTrappedTigerCount() - 120 * board.goatsKilled);
}

}  // namespace game
