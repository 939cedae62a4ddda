#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "game/rules/Move.h"

namespace game {

// The generator of one listing's random order: one non-negative 31-bit key per move
// (SplitMix64, cheap to create, since every listing makes a new one).
class ShuffleKeys {
  public:
    explicit constexpr ShuffleKeys(uint64_t seed) : state_(seed) {}
    constexpr uint32_t Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<uint32_t>(z >> 33);
    }

  private:
    uint64_t state_;
};

// Moves of one position, on the stack: the search lists moves at every node. No position has
// more than 64 (tigers: at most 32 steps and 32 captures; goats: 21 placements, or at most one
// step per board line, 56).
class MoveList {
  public:
    static constexpr int kCapacity = 64;

    // Storage beyond size() stays uninitialised; only the listed entries are ever read.
    MoveList() {}
    MoveList(const MoveList& other) : count_(other.count_) { CopyFrom(other); }
    MoveList& operator=(const MoveList& other) {
        count_ = other.count_;
        CopyFrom(other);
        return *this;
    }

    void push_back(const Move& move) {
        assert(count_ < kCapacity);
        moves_[count_++] = {static_cast<int8_t>(move.FromPositon),
                            static_cast<int8_t>(move.ToPosition),
                            static_cast<int8_t>(move.KilledPosition)};
    }
    void clear() { count_ = 0; }
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Move operator[](int i) const {
        assert(i >= 0 && i < count_);
        const Packed& p = moves_[i];
        return Move(p.from, p.to, p.killed);
    }

    // Stable sort by one random key per move: a random permutation in which moves with equal
    // keys keep their listed order.
    void Shuffle(uint64_t seed) {
        ShuffleKeys keys(seed);
        std::array<uint32_t, kCapacity> key;
        for (int i = 0; i < count_; ++i) {
            // Insertion sort: stable, allocation-free and quick for lists this short.
            const uint32_t k = keys.Next();
            const Packed moving = moves_[i];
            int j = i;
            while (j > 0 && key[j - 1] > k) {
                key[j] = key[j - 1];
                moves_[j] = moves_[j - 1];
                --j;
            }
            key[j] = k;
            moves_[j] = moving;
        }
    }

    // Yields moves by value: they are stored packed.
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Move;
        using difference_type = std::ptrdiff_t;
        using reference = Move;
        using pointer = void;

        Iterator() = default;
        Iterator(const MoveList* list, int index) : list_(list), index_(index) {}
        Move operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }

      private:
        const MoveList* list_ = nullptr;
        int index_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count_); }

  private:
    struct Packed {
        int8_t from;
        int8_t to;
        int8_t killed;
    };

    void CopyFrom(const MoveList& other) {
        for (int i = 0; i < count_; ++i)
            moves_[i] = other.moves_[i];
    }

    std::array<Packed, kCapacity> moves_;
    int count_ = 0;
};

}  // namespace game
