#include "Platform/Net/OutgoingQueue.h"

namespace qm::net {

OutgoingQueue::Push OutgoingQueue::push(Entry entry, bool reliable, std::optional<Deadline> deadline)
{
    std::unique_lock guard(lock_);
    if (closed_)
        return Push::closed;
    if (deadline && totalLocked() > limits_.highWaterBytes) {
        counters_->waited.fetch_add(1);
        changed_.wait_until(guard, *deadline, [&] { return closed_ || totalLocked() <= limits_.highWaterBytes; });
        if (closed_)
            return Push::closed;
    }
    if (!reliable && totalLocked() > limits_.highWaterBytes) {
        counters_->dropped.fetch_add(1);
        return Push::dropped;
    }
    queued_ += entry.size();
    entries_.push_back(std::move(entry));
    if (totalLocked() > limits_.hardCapBytes) {
        closed_ = true;
        guard.unlock();
        changed_.notify_all();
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
    {
        std::lock_guard guard(lock_);
        inSocket_ = bytes;
    }
    changed_.notify_all();
}

void OutgoingQueue::close()
{
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        entries_.clear();
        queued_ = 0;
    }
    changed_.notify_all();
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
