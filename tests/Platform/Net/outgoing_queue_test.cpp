// One peer's queue of frames to send: small frames count what they really hold, so the hard cap
// bounds the queue's memory, and what is taken out leaves the count as it entered.

#include "Platform/Net/Framing.h"
#include "Platform/Net/OutgoingQueue.h"

#include "support/HeapInUse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace qm::net;

namespace {

// A frame as the sender makes it: its own header and a payload of `bytes`, both fresh buffers.
OutgoingQueue::Entry smallFrame(int i, int bytes)
{
    QByteArray payload(bytes, Qt::Uninitialized);
    std::memset(payload.data(), i & 0xff, size_t(bytes));
    return {frameHeader(FrameKind::data, std::uint32_t(bytes)), payload, {}};
}

TEST(OutgoingQueue, SmallReliableFramesPastTheHardCapHoldAboutTheCapInMemory)
{
    NetLimits limits;
    limits.hardCapBytes = 1024 * 1024;
    OutgoingQueue queue(limits, std::make_shared<SendCounters>());

    // Relayed marks are 11 bytes: counted by their bytes alone, the cap would let tens of
    // megabytes wait.
    const std::int64_t before = qm::test::heapInUse();
    int pushed = 0;
    while (queue.push(smallFrame(pushed, 11), true) == OutgoingQueue::Push::queued)
        ++pushed;
    const std::int64_t held = qm::test::heapInUse() - before;

    EXPECT_LE(held, limits.hardCapBytes * 11 / 10) << pushed << " frames";
    EXPECT_GE(held, limits.hardCapBytes / 2) << "counted far above what they hold: " << pushed << " frames";
    EXPECT_TRUE(queue.isClosed());
    queue.close();
}

TEST(OutgoingQueue, TakingEveryFrameOutLeavesNothingCounted)
{
    OutgoingQueue queue(NetLimits{}, std::make_shared<SendCounters>());
    for (const int bytes : {0, 11, 4096, 300 * 1024})
        ASSERT_EQ(queue.push(smallFrame(bytes, bytes), bytes % 2 == 0), OutgoingQueue::Push::queued);
    EXPECT_GT(queue.queuedBytes(), 11 + 4096 + 300 * 1024);

    std::int64_t taken = 0;
    while (auto entry = queue.take())
        taken += entry->size();
    EXPECT_EQ(taken, 4 * kFrameHeaderBytes + 11 + 4096 + 300 * 1024);
    EXPECT_EQ(queue.queuedBytes(), taken) << "what was taken counts as in the socket until the link says";
    queue.setInSocket(0);
    EXPECT_EQ(queue.queuedBytes(), 0);
}

}  // namespace
