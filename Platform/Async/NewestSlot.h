#pragma once
// The hand-over point between two stages where only the newest item counts, as between a
// capture and its encoder: at most one item waits. A producer that runs ahead of its consumer
// replaces the waiting item, which is folded into the newer one first
// (`newer.absorb(std::move(older))`), so that whatever else it carried (requests, tokens) goes
// on with the newer one. Any thread may put and take.

#include <mutex>
#include <optional>
#include <utility>

namespace qm {

template <typename T>
class NewestSlot {
public:
    // Leaves `item` waiting. True when nothing waited before: the consumer has to be told
    // (once; until it takes, later items only replace this one).
    bool put(T item)
    {
        std::lock_guard guard(lock_);
        const bool wasEmpty = !waiting_.has_value();
        if (!wasEmpty)
            item.absorb(std::move(*waiting_));
        waiting_ = std::move(item);
        return wasEmpty;
    }

    // The waiting item, if any; the slot is empty afterwards.
    std::optional<T> take()
    {
        std::lock_guard guard(lock_);
        return std::exchange(waiting_, std::nullopt);
    }

private:
    std::mutex lock_;  // guards waiting_
    std::optional<T> waiting_;
};

}  // namespace qm
