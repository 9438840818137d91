#include "Platform/Net/OutgoingQueue.h"

namespace qm::net {

OutgoingQueue::Push OutgoingQueue::push(Entry entry, bool reliable)
{
    std::lock_guard guard(lock_);
    if (closed_)
        return Push::closed;
    if (!reliable && totalLocked() > limits_.highWaterBytes) {
        counters_->dropped.fetch_add(1);
        return Push::dropped;
    }
    queued_ += entry.size();
    entries_.push_back(std::move(entry));
    if (totalLocked() > limits_.hardCapBytes) {
        closed_ = true;
        return Push::overCap;
    }
    return Push::queued;
}

std::optional<OutgoingQueue::Entry> OutgoingQueue::take()
{
    std::lock_guard guard(lock_);
    if (entries_.empty())
        return std::nullopt;
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    queued_ -= entry.size();
    // Counted as in the socket until the next setInSocket, so the total does not dip.
    inSocket_ += entry.size();
    return entry;
}

void OutgoingQueue::setInSocket(std::int64_t bytes)
{
    std::lock_guard guard(lock_);
    inSocket_ = bytes;
}

void OutgoingQueue::close()
{
    std::deque<Entry> dropped;  // released outside the lock: a hold's release may call out
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        dropped.swap(entries_);
        queued_ = 0;
    }
}

bool OutgoingQueue::isClosed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

std::int64_t OutgoingQueue::queuedBytes() const
{
    std::lock_guard guard(lock_);
    return totalLocked();
}

}  // namespace qm::net
