// The search lists, copies and shuffles at every node; none of it may reach the heap. This
// program counts every allocation through the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/rules/DormakelAI.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace game {
namespace {

TEST(SearchAllocation, CounterSeesAllocations) {
    const long before = allocations.load();
    MoveList* volatile list = new MoveList();  // volatile: the pair may not be elided
    delete list;
    EXPECT_EQ(allocations.load() - before, 1);
}

TEST(SearchAllocation, SearchNeverAllocates) {
    VirtualBoard board = VirtualBoard::StartPosition();
    for (int ply = 0; ply < 50 && !board.isGameOver(); ++ply) {
        SearchContext context(static_cast<uint32_t>(ply));
        const long before = allocations.load();
        const auto [move, value] = DormakelAI::Search(board, 4, board.turn, context);
        EXPECT_EQ(allocations.load() - before, 0) << "ply " << ply;
        MoveList moves;
        board.ListMoves(moves);
        if (moves.empty()) break;
        board.PretendAMove(move.ToPosition == -1 ? moves[0] : move);
    }
}

}  // namespace
}  // namespace game
