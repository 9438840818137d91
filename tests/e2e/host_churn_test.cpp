// Viewers that join and leave a host over and over, on a screen that keeps changing so frames
// are in flight whenever one leaves: afterwards nothing of them is left on the host (no
// assignment, feed entry, connection or diagnostics tally).

#include "fixtures/BusyScreen.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/TestXServer.h"

#include "Platform/Net/LocalDiscovery.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QSize kScreen(640, 360);

bool waitFor(const std::function<bool()>& done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

class HostChurn : public test::XServerTest {};

}  // namespace

TEST_F(HostChurn, ViewersThatComeAndGoLeaveNothingBehindOnTheHost)
{
    ASSERT_TRUE(xserver().enableOutput(0, kScreen, {0, 0}).ok());
    Diagnostics diagnostics{Collect{.log = true, .frames = true}};
    auto discovery = net::LocalDiscovery::make();
    test::HeadlessHost host(test::HeadlessHost::Options{xserver().display(), discovery,
                                                        QHostAddress(QHostAddress::LocalHost),
                                                        QStringLiteral("Host"), {}, &diagnostics});
    host.start();
    test::BusyScreen busy(xserver());

    constexpr int kRounds = 4;
    constexpr int kViewers = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<test::HeadlessViewer>> viewers;
        for (int i = 0; i < kViewers; ++i) {
            test::HeadlessViewer::Options options;
            options.discovery = discovery;
            options.name = QStringLiteral("Viewer %1-%2").arg(round).arg(i);
            options.diagnostics = &diagnostics;
            viewers.push_back(std::make_unique<test::HeadlessViewer>(options));
            viewers.back()->start();
        }
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(viewers.begin(), viewers.end(), [](const auto& v) { return v->stats().pictures > 0; });
        })) << "round " << round;
        diagnostics.tick();
        EXPECT_EQ(diagnostics.delivery().size(), size_t(kViewers)) << "round " << round;
        // Half leave politely, the others just go.
        for (int i = 0; i < kViewers; ++i) {
            if (i % 2 == 0)
                viewers[i]->leave();
        }
        viewers.clear();
        ASSERT_TRUE(waitFor([&] { return host.session().connected().isEmpty(); })) << "round " << round;
    }

    ASSERT_TRUE(waitFor([&] { return host.broadcast().assignments().isEmpty(); }));
    QTest::qWait(300);  // frames routed before the last sync have gone out
    diagnostics.tick();
    EXPECT_TRUE(diagnostics.delivery().empty());
    EXPECT_TRUE(host.broadcast().activity().isEmpty());
    EXPECT_TRUE(host.broadcast().controlled().isEmpty());
    EXPECT_TRUE(host.session().invites().isEmpty());

    auto stopping = host.stop();
    EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
}
