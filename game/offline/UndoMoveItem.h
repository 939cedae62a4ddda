#pragma once

#include <cstddef>
#include <deque>

namespace game {

// How to take one move back.
struct UndoMoveItem {
    static constexpr int TO_HAND = 777;  // ToPosition of a goat that returns to the hand

    int GottiIndex;        // piece that moved
    int FromPosition;      // spot where it stands now
    int ToPosition;        // spot it returns to, or TO_HAND
    int KilledGottiIndex;  // goat captured by the move, or -1
    int KilledToPosition;  // spot that goat returns to, or -1

    UndoMoveItem(int gottiIndex, int fromPosition, int toPosition, int killedGottiIndex,
                 int killedToPosition)
        : GottiIndex(gottiIndex),
          FromPosition(fromPosition),
          ToPosition(toPosition),
          KilledGottiIndex(killedGottiIndex),
          KilledToPosition(killedToPosition) {}

    bool operator==(const UndoMoveItem&) const = default;
};

// First in, first out, keeping only the newest `size` items.
class UndoMoveQueue {
  public:
    explicit UndoMoveQueue(size_t size) : size_(size) {}

    void Enqueue(const UndoMoveItem& item) {
        if (size_ == 0) return;
        if (items_.size() >= size_) items_.pop_front();
        items_.push_back(item);
    }
    // The oldest item; only when Count() > 0.
    UndoMoveItem Dequeue() {
        UndoMoveItem item = items_.front();
        items_.pop_front();
        return item;
    }
    size_t Count() const { return items_.size(); }
    void Clear() { items_.clear(); }
    const std::deque<UndoMoveItem>& items() const { return items_; }

  private:
    size_t size_;
    std::deque<UndoMoveItem> items_;
};

}  // namespace game
