#include "Platform/Net/OutgoingQueue.h"

namespace qm::net {

namespace {

// A buffer's allocation beyond its capacity: the array's own header and the allocator's.
constexpr std::int64_t kAllocationBytes = std::int64_t(sizeof(QArrayData)) + 16;

std::int64_t bufferBytes(const QByteArray& buffer)
{
    return buffer.isNull() ? 0 : buffer.capacity() + kAllocationBytes;
}

}  // namespace

std::int64_t OutgoingQueue::Entry::heldBytes() const
{
    return std::int64_t(sizeof(Waiting)) + bufferBytes(header) + bufferBytes(payload);
}

OutgoingQueue::Push OutgoingQueue::push(Entry entry, bool reliable)
{
    std::lock_guard guard(lock_);
    if (closed_)
        return Push::closed;
    if (!reliable && totalLocked() > limits_.highWaterBytes) {
        counters_->dropped.fetch_add(1);
        return Push::dropped;
    }
    const std::int64_t held = entry.heldBytes();
    queued_ += held;
    entries_.push_back(Waiting{std::move(entry), held});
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
    Waiting waiting = std::move(entries_.front());
    entries_.pop_front();
    Entry entry = std::move(waiting.entry);
    queued_ -= waiting.held;
    // Its bytes count as in the socket until the next setInSocket, so the total does not drop to nothing.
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
    std::deque<Waiting> dropped;  // released outside the lock: a hold's release may call out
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
