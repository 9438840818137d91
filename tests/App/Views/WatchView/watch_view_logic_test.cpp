// The viewer screen's small rules: where a view point lies on the picture, what one report
// becomes on the wire, and when pressing the toolbar turns into dragging it.

#include "App/Packet/Packet.h"
#include "App/Views/WatchView/PicturePoint.h"
#include "App/Views/WatchView/ToolbarDrag.h"
#include "App/Views/WatchView/ViewerReport.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A 1920 by 1080 picture in a 1000 by 800 view: 1000 by 562.5 from y 118.75 (bottom-left origin).
const QRectF kPicture(0, 118.75, 1000, 562.5);

// Unlike HostInbox::all, a blob that fails to decode counts as a test failure here; the blobs that
// do decode are still returned.
std::vector<Packet::Message> decodeAll(const std::vector<QByteArray>& blobs)
{
    std::vector<Packet::Message> messages;
    for (const QByteArray& blob : blobs) {
        auto message = Packet::decodeMessage(blob);
        EXPECT_TRUE(message.has_value());
        if (message)
            messages.push_back(*message);
    }
    return messages;
}

}  // namespace

// normalized flips y against the view: y = (681.25 − view y) / 562.5, so view (500, 400) gives
// 281.25 / 562.5 = 0.5, and the bottom edge at 118.75 gives 1.0.
TEST(PicturePoint, ViewPointsMapOntoThePictureFromItsTopLeft)
{
    struct Case {
        QPointF view;
        std::optional<QPointF> expected;
    };
    // The ranges are half-open: x runs from 0 up to but not including 1000, and view y from 118.75
    // up to but not including 681.25.
    const Case cases[] = {
        {{500, 400}, QPointF(0.5, 0.5)},
        {{250, 118.75}, QPointF(0.25, 1.0)},  // the bottom edge belongs to the picture
        {{0, 681.25 - 562.5 / 4}, QPointF(0, 0.25)},
        {{250, 681.25}, std::nullopt},        // the top edge does not
        {{1000, 400}, std::nullopt},          // nor does the right one
        {{500, 50}, std::nullopt},            // the black band below
    };
    for (const Case& c : cases) {
        const auto at = picturePoint::normalized(c.view, kPicture);
        ASSERT_EQ(at.has_value(), c.expected.has_value()) << c.view.x() << ", " << c.view.y();
        if (at) {
            EXPECT_DOUBLE_EQ(at->x(), c.expected->x());
            EXPECT_DOUBLE_EQ(at->y(), c.expected->y());
        }
    }
    // With no picture rect, no point is on the picture.
    EXPECT_EQ(picturePoint::normalized({500, 400}, std::nullopt), std::nullopt);
}

TEST(PicturePoint, ThePicturesNearestPointOfAPointOffItIsOnItsEdge)
{
    struct Case {
        QPointF view;
        QPointF expected;
    };
    const Case cases[] = {
        {{500, 50}, {0.5, 1.0}},      // below: the bottom edge
        {{250, 790}, {0.25, 0.0}},    // above: the top edge
        {{-30, 400}, {0.0, 0.5}},     // left
        {{1200, 900}, {1.0, 0.0}},    // beyond the top right corner
        {{500, 400}, {0.5, 0.5}},     // inside: itself
    };
    for (const Case& c : cases) {
        // Each coordinate is clamped into the picture, edges included, before normalising; for
        // example, (1200, 900) clamps to x 1000 and y 681.25, which gives (1.0, 0.0).
        const QPointF at = picturePoint::nearestOnPicture(c.view, kPicture);
        EXPECT_DOUBLE_EQ(at.x(), c.expected.x()) << c.view.x() << ", " << c.view.y();
        EXPECT_DOUBLE_EQ(at.y(), c.expected.y()) << c.view.x() << ", " << c.view.y();
    }
}

TEST(ViewerReport, AnEmptyReportIsOneTelemetryMessageWithItsSixFigures)
{
    // With no flights and no probes, the report encodes as one Telemetry message and nothing else.
    ViewerReport report;
    report.arrivals = {7, 300, 5, 40, 33, 2, 1};
    const auto messages = decodeAll(reportMessages(report));
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(messages[0].is<Packet::Message::Telemetry>());
    // Seven arrival figures go in but only six come out: the third figure, 5, has no place in
    // Telemetry.
    EXPECT_EQ(*messages[0].as<Packet::Message::Telemetry>(), (Packet::Message::Telemetry{7, 300, 40, 33, 2, 1}));
    // The encoded Telemetry blob is 21 bytes long.
    EXPECT_EQ(reportMessages(report)[0].size(), 21);
}

TEST(ViewerReport, FiguresOutsideTheirFieldsAreClamped)
{
    ViewerReport report;
    report.arrivals.frames = -5;
    report.arrivals.maxGapMs = 70000;
    report.arrivals.skipped = std::int64_t(1) << 40;
    // A negative figure clamps to 0, and a figure that is too large clamps to its field's maximum:
    // 65535 for maxGapMs and 4294967295 for skipped, with 2^40 beyond both.
    const auto messages = decodeAll(reportMessages(report));
    ASSERT_EQ(messages.size(), 1u);
    const auto* telemetry = messages[0].as<Packet::Message::Telemetry>();
    ASSERT_NE(telemetry, nullptr);
    EXPECT_EQ(telemetry->frames, 0);
    EXPECT_EQ(telemetry->maxGapMs, 65535);
    EXPECT_EQ(telemetry->skipped, 4294967295);
}

TEST(ViewerReport, FlightRecordsGoInOneMessageOfTheNewest48AndProbesInChunksOf64)
{
    ViewerReport report;
    for (int i = 0; i < 70; ++i)
        report.flights.push_back({std::uint16_t(i), std::int16_t(-i), std::uint8_t(i & 3)});
    for (int i = 0; i < 150; ++i)
        report.probes.push_back({i % 2 == 0, std::uint32_t(i * 10), 0, 1, std::uint16_t(i)});
    // 70 flights keep the newest 48, sequences 22 to 69 (70 − 48 = 22), and 150 probes split in
    // order into 64 + 64 + 22.
    const auto messages = decodeAll(reportMessages(report));
    // The order is Telemetry first, then the one Flight message, then the three Probe messages.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_TRUE(messages[0].is<Packet::Message::Telemetry>());
    const auto* flight = messages[1].as<Packet::Message::Flight>();
    ASSERT_NE(flight, nullptr);
    ASSERT_EQ(flight->records.size(), 48u);
    EXPECT_EQ(flight->records.front().sequence, 22);
    EXPECT_EQ(flight->records.back().sequence, 69);
    const std::size_t chunks[] = {64, 64, 22};
    std::uint16_t next = 0;
    for (int c = 0; c < 3; ++c) {
        const auto* probe = messages[2 + c].as<Packet::Message::Probe>();
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(probe->samples.size(), chunks[c]);
        // The probe sequences run from 0 to 149 across the chunks, with no gap and no reordering.
        for (const Packet::ProbeSample& sample : probe->samples)
            EXPECT_EQ(sample.seq, next++);
    }
}

TEST(ToolbarDrag, APressBecomesADragOnlyPastEightPoints)
{
    // Distance is measured from the press point: exactly 8 points is not yet a drag, while (6, 6)
    // is √72 ≈ 8.49 points and is.
    ToolbarDrag drag;
    EXPECT_EQ(drag.move({10, 10}), std::nullopt);  // no press
    drag.press({100, 100});
    EXPECT_EQ(drag.move({105, 100}), std::nullopt);
    EXPECT_EQ(drag.move({100, 108}), std::nullopt);  // exactly 8: not yet
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(drag.move({106, 106}), QPointF(6, 6));  // 8.5 points
    EXPECT_TRUE(drag.isDragging());
    EXPECT_EQ(drag.move({101, 102}), QPointF(1, 2));  // a drag stays one back near the start
    // release reports whether the press became a drag, and afterwards no press is held.
    EXPECT_TRUE(drag.release());
    EXPECT_FALSE(drag.isPressed());

    drag.press({0, 0});
    drag.move({3, 4});
    EXPECT_FALSE(drag.release());  // a wobble: still a click
}
