// A host whose link to its viewer is slower than its screen needs: two processes on the two test
// hosts, the link capped at about 2 Mbit/s, a screen with a band of noise. The routing must see
// the network: its sends back up, the bit rate is cut, deltas are dropped until a keyframe, and
// the viewer shows a picture again after it.

#include "fixtures/SlowLinkRun.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qm;

namespace {

constexpr int kPatienceMs = 30'000;
// Two frames of this screen, the socket's and the kernel's little unsent data, the link's own
// queue and what is in flight: far below what a queue of its own filled before it waited.
constexpr double kOnTheWayBytes = 512 * 1024;

}  // namespace

TEST(SlowLink, BacksUpCutsTheRateDropsDeltasAndShowsAPictureAgainAfterAKeyframe)
{
    QString whyNot;
    auto run = test::SlowLinkRun::start({}, &whyNot);
    if (!run)
        GTEST_SKIP() << "skipped: " << whyNot.toStdString();
    auto& host = run->host();
    const auto transcripts = [&] {
        return "host:\n" + host.transcript().toStdString() + "\nviewer:\n" + run->viewer().transcript().toStdString();
    };

    const int backedUp = test::SlowLinkRun::await(host, "backed up", 0, kPatienceMs);
    ASSERT_GE(backedUp, 0) << transcripts();
    // When the routing sees its sends back up, little is on the way: what the host handed over
    // but the viewer has not received yet is about two frames, not the transport's queue.
    const QString backedUpLine = host.lines()[backedUp];
    const auto backedUpAt = test::SlowLinkRun::number(backedUpLine, "backed up");
    const auto handedOver = test::SlowLinkRun::number(backedUpLine, "sent");
    ASSERT_TRUE(backedUpAt && handedOver) << backedUpLine.toStdString();
    auto& viewer = run->viewer();
    std::optional<double> received;
    for (int from = 0; !received;) {
        const int line = test::SlowLinkRun::await(viewer, "received", from, kPatienceMs);
        ASSERT_GE(line, 0) << transcripts();
        if (test::SlowLinkRun::number(viewer.lines()[line], "received").value_or(0) >= *backedUpAt)
            received = test::SlowLinkRun::number(viewer.lines()[line], "bytes");
        from = line + 1;
    }
    ASSERT_TRUE(received);
    std::printf("on the way when backed up: %.0f bytes\n", *handedOver - *received);
    EXPECT_LT(*handedOver - *received, kOnTheWayBytes) << transcripts();
    EXPECT_GE(test::SlowLinkRun::await(host, "backed the bitrate off", backedUp, kPatienceMs), 0) << transcripts();
    const int dropping = test::SlowLinkRun::await(host, "dropping deltas until it drains", backedUp, kPatienceMs);
    ASSERT_GE(dropping, 0) << transcripts();
    const int keyframe = test::SlowLinkRun::await(host, "keyframe sent", dropping, kPatienceMs);
    ASSERT_GE(keyframe, 0) << transcripts();
    const auto keyframeAt = test::SlowLinkRun::number(host.lines()[keyframe], "keyframe sent");
    ASSERT_TRUE(keyframeAt) << host.lines()[keyframe].toStdString();

    // A picture shown after that keyframe left.
    int picture = -1;
    for (int from = 0;; from = picture + 1) {
        picture = test::SlowLinkRun::await(viewer, "picture", from, kPatienceMs);
        ASSERT_GE(picture, 0) << transcripts();
        if (test::SlowLinkRun::number(viewer.lines()[picture], "picture").value_or(0) > *keyframeAt)
            break;
    }
}

// A second viewer of the same display, off the capped link: the slow viewer is held back alone
// and both keep getting pictures.
TEST(SlowLink, ASlowViewerThatStillReadsAndAWitnessBesideItBothKeepGettingPictures)
{
    test::SlowLinkRun::Setup setup;
    setup.witness = true;
    QString whyNot;
    auto run = test::SlowLinkRun::start(setup, &whyNot);
    if (!run)
        GTEST_SKIP() << "skipped: " << whyNot.toStdString();
    auto& host = run->host();
    const auto transcripts = [&] {
        return "host:\n" + host.transcript().toStdString() + "\nviewer:\n" + run->viewer().transcript().toStdString() +
               "\nwitness:\n" + run->witness().transcript().toStdString();
    };
    // Once the slow link has backed up, pictures keep coming on both: the witness at its own
    // pace, the slow viewer each time its link drains.
    ASSERT_GE(test::SlowLinkRun::await(host, "link is backed up", 0, kPatienceMs), 0) << transcripts();
    const int viewerFrom = int(run->viewer().lines().size());
    const int witnessFrom = int(run->witness().lines().size());
    const auto picturesAfter = [](test::NetnsChild& child, int from, int wanted) {
        for (int seen = 0; seen < wanted; ++seen) {
            from = test::SlowLinkRun::await(child, "picture", from, kPatienceMs);
            if (from < 0)
                return false;
            ++from;
        }
        return true;
    };
    EXPECT_TRUE(picturesAfter(run->witness(), witnessFrom, 30)) << transcripts();
    EXPECT_TRUE(picturesAfter(run->viewer(), viewerFrom, 3)) << transcripts();
    EXPECT_LT(test::SlowLinkRun::await(host, "disconnected as stalled", 0, 0), 0) << transcripts();
}

// The two children; they run only when the test above (or the benchmark) starts them.
TEST(SlowLinkChild, Host)
{
    if (qgetenv("QM_SLOW_LINK_CHILD") != "Host")
        GTEST_SKIP() << "runs as a child of SlowLink";
    test::SlowLinkRun::hostChild();
}

TEST(SlowLinkChild, Viewer)
{
    if (qgetenv("QM_SLOW_LINK_CHILD") != "Viewer")
        GTEST_SKIP() << "runs as a child of SlowLink";
    test::SlowLinkRun::viewerChild();
}
