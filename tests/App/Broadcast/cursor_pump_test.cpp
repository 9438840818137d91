// The host's pointer pump with a fake pointer and display geometry: who gets `cursor` and
// `cursorHidden`, the one reliable resend of a still pointer, controllers, sequence numbers and
// the probe circle.

#include "App/Broadcast/CursorPump.h"
#include "App/Packet/Packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace qm;

namespace {

struct Sent {
    Packet::Message message;
    QList<PeerId> to;
    net::SendMode mode;
};

const PeerId ann = PeerId::make("Ann");
const PeerId bob = PeerId::make("Bob");
const PeerId cy = PeerId::make("Cy");

class PumpTest : public ::testing::Test {
protected:
    PumpTest()
    {
        auto geometry = std::make_shared<DisplayGeometry>();
        geometry->displays = {CaptureDisplay{7, QRect(0, 0, 1000, 500)}, CaptureDisplay{9, QRect(1000, 0, 800, 600)}};
        geometry_ = geometry;
        router = std::make_shared<BroadcastRouter>(
            [this](const QByteArray& blob, const QList<PeerId>& to, net::SendMode mode, net::SendHold) {
                sent.push_back({*Packet::decodeMessage(blob), to, mode});
            },
            diagnostics, clock);
    }

    std::unique_ptr<CursorPump> makePump(bool probe = false)
    {
        CursorPump::Sources sources;
        sources.geometry = [this] { return geometry_; };
        sources.pointer = [this](const DisplayGeometry&) { return pointer; };
        sources.probe = probe;
        sources.rows = [this](const QString& kind, const FlightColumns& columns) { rows.push_back({kind, columns}); };
        return std::make_unique<CursorPump>(router, [this](const QByteArray& b, const QList<PeerId>& t, net::SendMode m, net::SendHold) {
            sent.push_back({*Packet::decodeMessage(b), t, m});
        }, clock, std::move(sources));
    }

    // What one tick sent.
    std::vector<Sent> tick(CursorPump& pump)
    {
        sent.clear();
        pump.tick();
        return sent;
    }

    static const Packet::Message::Cursor& cursor(const Sent& s) { return *s.message.as<Packet::Message::Cursor>(); }

    ManualClock clock;
    Diagnostics diagnostics{Collect{}, clock};
    std::shared_ptr<BroadcastRouter> router;
    GeometrySnapshot geometry_;
    std::optional<QPointF> pointer;
    std::vector<Sent> sent;
    std::vector<std::pair<QString, FlightColumns>> rows;
};

TEST_F(PumpTest, MovingStillAndLeaving)
{
    router->setRouting({{7, {ann, bob}}, {9, {cy}}});
    auto pump = makePump();

    pointer = QPointF(250, 125);
    auto first = tick(*pump);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].to, (QList<PeerId>{ann, bob}));
    EXPECT_EQ(first[0].mode, net::SendMode::unreliable);
    EXPECT_EQ(cursor(first[0]).x, 0.25);
    EXPECT_EQ(cursor(first[0]).y, 0.25);
    EXPECT_EQ(cursor(first[0]).sentMs, clock.hostTimeMs());

    // Still: one reliable resend with a new sequence number, then nothing.
    clock.advance(0.016);
    auto still = tick(*pump);
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].mode, net::SendMode::reliable);
    EXPECT_EQ(cursor(still[0]).seq, cursor(first[0]).seq + 1);
    EXPECT_TRUE(tick(*pump).empty());

    // A viewer joins while the pointer stands still: unreliable to all, then reliable.
    router->setRouting({{7, {ann, bob, cy}}});
    auto joined = tick(*pump);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].to.size(), 3);
    EXPECT_EQ(joined[0].mode, net::SendMode::unreliable);
    EXPECT_EQ(tick(*pump).at(0).mode, net::SendMode::reliable);

    // Outside every display: one cursorHidden to those who had it, then nothing.
    pointer = QPointF(5000, 5000);
    auto left = tick(*pump);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].message.is<Packet::Message::CursorHidden>());
    EXPECT_EQ(left[0].to, (QList<PeerId>{ann, bob, cy}));
    EXPECT_EQ(left[0].mode, net::SendMode::reliable);
    EXPECT_TRUE(tick(*pump).empty());
}

TEST_F(PumpTest, DisplayEdgesAndMovingBetweenDisplays)
{
    router->setRouting({{7, {ann}}, {9, {bob}}});
    auto pump = makePump();
    pointer = QPointF(999.5, 0);  // the maximum edge is outside: still display 7
    auto a = tick(*pump);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].to, QList<PeerId>{ann});

    pointer = QPointF(1000, 599.9);  // display 9's minimum edge is inside
    auto moved = tick(*pump);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(moved[0].message.is<Packet::Message::CursorHidden>());
    EXPECT_EQ(moved[0].to, QList<PeerId>{ann});
    EXPECT_EQ(moved[1].to, QList<PeerId>{bob});
    EXPECT_EQ(cursor(moved[1]).x, 0.0);
    EXPECT_LT(moved[0].message.as<Packet::Message::CursorHidden>()->seq, cursor(moved[1]).seq);

    pointer.reset();  // the pointer cannot be read: nobody is a target
    auto gone = tick(*pump);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_TRUE(gone[0].message.is<Packet::Message::CursorHidden>());
}

TEST_F(PumpTest, ControllerSeesThePointerOnlyWhileThePresenterMoves)
{
    router->setRouting({{7, {ann, bob}}});
    router->setControlling({ann});
    auto pump = makePump();
    pointer = QPointF(10, 10);
    EXPECT_EQ(tick(*pump).at(0).to, QList<PeerId>{bob});

    router->setLocalInputAt(clock.uptime());
    pointer = QPointF(20, 10);
    EXPECT_EQ(tick(*pump).at(0).to, (QList<PeerId>{ann, bob}));

    clock.advance(1.99);
    EXPECT_EQ(tick(*pump).at(0).mode, net::SendMode::reliable);  // still and still a target
    clock.advance(0.01);                                         // 2.0 s: the window has ended
    auto ended = tick(*pump);
    ASSERT_GE(ended.size(), 1u);
    EXPECT_TRUE(ended[0].message.is<Packet::Message::CursorHidden>());
    EXPECT_EQ(ended[0].to, QList<PeerId>{ann});
}

// A controller draws its own input, where the pointer then is. Once the pointer is no longer
// on its display, whatever moved it, it is told once to hide that; a controller the pointer
// never reached is told nothing.
TEST_F(PumpTest, ControllerIsToldOnceWhenThePointerLeavesItsDisplay)
{
    struct Case {
        const char* name;
        std::optional<QPointF> to;  // where the pointer goes from ann's display
        bool presenter;             // the host's own mouse moved it
        QList<PeerId> hidden;       // who is told to hide
    };
    const Case cases[] = {
        {"onto the other display", QPointF(1500, 300), false, {bob, ann}},
        {"onto the other display by the presenter", QPointF(1500, 300), true, {bob, ann}},
        {"outside every display", QPointF(5000, 5000), false, {bob, ann}},
        {"unreadable", std::nullopt, false, {bob, ann}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router->setRouting({{7, {ann, bob}}, {9, {cy}}});
        router->setControlling({ann});
        router->setLocalInputAt(std::nullopt);
        auto pump = makePump();
        pointer = QPointF(100, 100);  // where ann's input put it
        EXPECT_EQ(tick(*pump).at(0).to, QList<PeerId>{bob});

        if (c.presenter)
            router->setLocalInputAt(clock.uptime());
        pointer = c.to;
        auto left = tick(*pump);
        ASSERT_GE(left.size(), 1u);
        EXPECT_TRUE(left[0].message.is<Packet::Message::CursorHidden>());
        EXPECT_EQ(left[0].to, c.hidden);
        EXPECT_EQ(left[0].mode, net::SendMode::reliable);
        for (const Sent& s : tick(*pump))
            EXPECT_FALSE(s.message.is<Packet::Message::CursorHidden>());
    }

    // Control on a display the pointer never reached: nothing to hide.
    router->setRouting({{7, {bob}}, {9, {ann}}});
    router->setLocalInputAt(std::nullopt);
    auto pump = makePump();
    pointer = QPointF(100, 100);
    tick(*pump);
    pointer = QPointF(200, 100);
    for (const Sent& s : tick(*pump))
        EXPECT_FALSE(s.message.is<Packet::Message::CursorHidden>());

    // The presenter holds the pointer on another display while Ann's input is dropped (she
    // draws it all the same): when the hold ends she is told once.
    router->setLocalInputAt(clock.uptime());
    pointer = QPointF(300, 100);
    for (const Sent& s : tick(*pump))
        EXPECT_FALSE(s.message.is<Packet::Message::CursorHidden>());
    clock.advance(BroadcastRouter::localInputWindow);
    auto ended = tick(*pump);  // and Bob's still pointer once more, reliably
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(ended[0].message.is<Packet::Message::CursorHidden>());
    EXPECT_EQ(ended[0].to, QList<PeerId>{ann});
    EXPECT_TRUE(tick(*pump).empty());
}

TEST_F(PumpTest, SequenceWrapsAndGoneRouterStopsTicks)
{
    router->setRouting({{7, {ann}}});
    auto pump = makePump();
    std::uint16_t last = 0;
    for (int i = 0; i <= 65536; ++i) {
        pointer = QPointF(i % 2 ? 10 : 20, 10);
        auto s = tick(*pump);
        ASSERT_EQ(s.size(), 1u);
        const std::uint16_t seq = cursor(s[0]).seq;
        if (i > 0) {
            ASSERT_EQ(seq, std::uint16_t(last + 1));
        }
        last = seq;
    }
    EXPECT_EQ(last, 1);  // 65537 messages: 1 ... 65535, 0, 1

    router.reset();
    pointer = QPointF(30, 10);
    EXPECT_TRUE(tick(*pump).empty());
}

TEST_F(PumpTest, ProbeCircleGoesToTheFirstDisplayWithViewers)
{
    router->setRouting({{5, {}}, {7, {ann}}, {9, {bob}}});
    router->setControlling({});
    auto pump = makePump(/*probe=*/true);
    pointer = QPointF(1500, 10);  // on display 9: the probe does not care
    const double t = clock.uptime();
    auto s = tick(*pump);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].to, QList<PeerId>{ann});
    const double x = 0.5 + 0.35 * std::cos(2 * std::numbers::pi * t / 3);
    const double y = 0.5 + 0.35 * std::sin(2 * std::numbers::pi * t / 3);
    EXPECT_FLOAT_EQ(cursor(s[0]).x, x);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "probesent");
    EXPECT_EQ(rows[0].second[0], QString::number(cursor(s[0]).seq));
    EXPECT_EQ(rows[0].second[1].toDouble(), x);
    EXPECT_EQ(rows[0].second[2].toDouble(), y);

    // The reliable resend of a still circle point writes no row.
    EXPECT_EQ(tick(*pump).at(0).mode, net::SendMode::reliable);
    EXPECT_EQ(rows.size(), 1u);
}

}  // namespace

namespace {

TEST(PointerQuery, OneThatFailedToOpenIsTriedAgainAtMostOnceASecondAndKeptOnceOpen)
{
    ManualClock clock;
    int opens = 0;
    bool opensNow = false;
    CursorPump::PointerLocator locate = CursorPump::reopening(
        [&]() -> CursorPump::PointerLocator {
            ++opens;
            if (!opensNow)
                return {};
            return [](const DisplayGeometry&) { return std::optional<QPointF>(QPointF(10, 20)); };
        },
        clock);
    const DisplayGeometry geometry;
    EXPECT_EQ(locate(geometry), std::nullopt);
    EXPECT_EQ(locate(geometry), std::nullopt);
    EXPECT_EQ(opens, 1);
    clock.advance(0.6);
    EXPECT_EQ(locate(geometry), std::nullopt);
    EXPECT_EQ(opens, 1) << "not again within the second";
    clock.advance(0.4);
    EXPECT_EQ(locate(geometry), std::nullopt);
    EXPECT_EQ(opens, 2);
    opensNow = true;
    clock.advance(1.0);
    EXPECT_EQ(locate(geometry), QPointF(10, 20));
    EXPECT_EQ(opens, 3);
    clock.advance(5.0);
    EXPECT_EQ(locate(geometry), QPointF(10, 20));
    EXPECT_EQ(opens, 3) << "an open query is kept";
}

}  // namespace
