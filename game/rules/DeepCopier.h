#pragma once

#include <type_traits>

namespace game {

// Independent copies of search boards. The boards hold their whole state by value, so a plain
// copy is already deep; the check refuses types with owning members (containers, smart
// pointers), whose copies would need more thought than a value copy.
class DeepCopier {
  public:
    DeepCopier() = delete;

    template <typename T>
    static T Copy(const T& obj) {
        static_assert(std::is_trivially_copyable_v<T>, "Copy serves value types only");
        return obj;
    }
};

}  // namespace game
