/*
 * Walks the move tree depth first and adds the number of moves listed at each position to the
 * total of its depth.
 */
#include "game/rules/Perft.h"

namespace game {
namespace {

void Count(VirtualBoard& board, int ply, int maxDepth, std::vector<uint64_t>& counts) {
    if (board.isGameOver()) return;
    MoveList moves;
    board.ListMoves(moves);
    counts[ply] += static_cast<uint64_t>(moves.size());
    // The last depth is counted from the list size alone; its moves are never played.
    if (ply + 1 == maxDepth) return;
    for (const Move move : moves) {
        // Each move is played on a fresh copy, since the board has no undo.
        VirtualBoard next = board;
        next.PretendAMove(move);
        Count(next, ply + 1, maxDepth, counts);
    }
}

}  // namespace

std::vector<uint64_t> Perft(const VirtualBoard& board, int maxDepth) {
    // Also keeps a negative depth from becoming a huge vector size.
    if (maxDepth <= 0) return {};
    std::vector<uint64_t> counts(static_cast<size_t>(maxDepth), 0);
    VirtualBoard root = board;
    Count(root, 0, maxDepth, counts);
    return counts;
}

std::vector<uint64_t> Perft(int maxDepth) {
    return Perft(VirtualBoard::StartPosition(), maxDepth);
}

}  // namespace game
