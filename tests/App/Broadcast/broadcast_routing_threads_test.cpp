// Two encoder threads route frames at once while another thread swaps the routing table and
// drops a display, and a plain worker thread runs the sends. Built a second time under
// ThreadSanitizer (no Qt event loop involved).

#include "App/Broadcast/BroadcastRouter.h"
#include "App/Packet/Packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace qm;

namespace {

// A FIFO worker on a plain thread, standing in for "broadcast.send".
class Worker {
public:
    // The thread starts in the initializer list, but thread_ is declared last, so lock_, wake_,
    // jobs_ and done_ are already constructed when run() first touches them.
    Worker() : thread_([this] { run(); }) {}
    // Sets done_ under the lock and wakes the thread. run() returns only once the queue is empty,
    // so every job posted before destruction still runs before join() returns.
    ~Worker()
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock_);
                // Sleeps until there is a job or shutdown is asked for. After done_ is set it
                // keeps popping jobs until none are left.
                wake_.wait(guard, [this] { return done_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock, so it can post further jobs without deadlocking on
            // lock_.
            job();
        }
    }

    std::mutex lock_;  // guards jobs_ and done_
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool done_ = false;
    std::thread thread_;
};

// Builds a 32-byte message. Byte 0 is 1 for i = 0, 30, 60, … and 0 otherwise. Odd i carry the
// droppable video flag, even i carry none.
QByteArray frameOf(int i)
{
    QByteArray message(32, '\0');
    message[0] = (i % 30 == 0) ? 1 : 0;
    message[Packet::videoFlagsOffset] = char((i % 2) ? Packet::videoFlagDroppable : 0);
    return message;
}

}  // namespace

TEST(BroadcastRoutingThreads, EncoderThreadsRouteConcurrently)
{
    SystemClock clock;
    Diagnostics diagnostics(Collect{.frames = true}, clock);
    std::atomic<int> sends{0};
    auto worker = std::make_unique<Worker>();
    // Each send only bumps the atomic counter. The post callback queues every send on the worker,
    // so sends run on a fourth thread.
    auto router = std::make_shared<BroadcastRouter>(
        [&](const QByteArray&, const QList<PeerId>&, net::SendMode, net::SendHold) { sends++; }, diagnostics, clock,
        [w = worker.get()](std::function<void()> job) { w->post(std::move(job)); });
    const PeerId ann = PeerId::make("Ann");
    const PeerId bob = PeerId::make("Bob");
    router->setRouting({{1, {ann}}, {2, {bob}}});

    std::atomic<bool> go{false};
    auto encoder = [&](std::uint32_t display) {
        // All three threads busy-wait on go so that they start together and their routing calls
        // overlap as much as possible.
        while (!go) {
        }
        std::weak_ptr<BroadcastCapture> none;
        for (int i = 0; i < 3000; ++i)
            router->route(frameOf(i), display, none);
    };
    std::thread first(encoder, 1);
    std::thread second(encoder, 2);
    std::thread gui([&] {
        while (!go) {
        }
        for (int i = 0; i < 200; ++i) {
            router->setRouting({{1, {ann}}, {2, {ann, bob}}});
            router->setControlling({ann});
            // Halfway through the swaps, display 2 is dropped while the second encoder may still
            // be routing frames to it.
            if (i == 100)
                router->removeDisplay(2);
            (void)router->snapshot();
        }
    });
    go = true;
    first.join();
    second.join();
    gui.join();
    // The worker's destructor drains its queue before joining, so sends holds the final count when
    // it is checked.
    worker.reset();  // runs every queued send
    EXPECT_GT(sends.load(), 0);
    // The backlogs are only required to be non-negative. The test mainly exists so that
    // ThreadSanitizer sees the interleaving.
    EXPECT_GE(router->backlog(1), 0);
    EXPECT_GE(router->backlog(2), 0);
}
