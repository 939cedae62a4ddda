#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace engine {

// A listener list. Invoking walks a snapshot, so listeners added or removed by a listener take
// effect on the next invocation.
template <typename... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;

    // An empty listener is not added (id 0): invoking must never call nothing.
    int AddListener(Listener listener) {
        if (!listener) return 0;
        listeners_.emplace_back(++next_id_, std::move(listener));
        return next_id_;
    }
    void RemoveListener(int id) {
        std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t Count() const { return listeners_.size(); }

    void Invoke(Args... args) const {
        const auto snapshot = listeners_;
        for (const auto& entry : snapshot)
            entry.second(args...);
    }

  private:
    std::vector<std::pair<int, Listener>> listeners_;
    int next_id_ = 0;
};

}  // namespace engine
