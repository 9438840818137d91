// The viewer screen against a real host session on 127.0.0.1: its two faces, the host list and
// its hint, joining by tap and at launch, the once-a-second reports, the host's control
// answers, asking for control, and what pointing, drawing and control send.

#include "WatchViewFixture.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/EmptyStateView.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/VideoView.h"
#include "App/Views/WatchView/WatchTexts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

using namespace qm;
using namespace qm::test;
using Message = Packet::Message;

namespace {

class WatchViewScreen : public WatchViewTest {
protected:
    QString emptyTitle() { return screen->hostList()->emptyState()->title()->text(); }
    QString emptyMessage() { return screen->hostList()->emptyState()->message()->text(); }
    // isVisibleTo judges visibility relative to the host list alone, so the answer holds whichever
    // face the screen shows and whether or not its window is on screen.
    bool emptyShown() { return screen->hostList()->emptyState()->isVisibleTo(screen->hostList()); }

    // A mouse event on the video view at `pos` (its own top-left coordinates).
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        VideoView* video = screen->videoView();
        QMouseEvent event(type, QPointF(pos), QPointF(video->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(video, &event);
    }
};

// Stands in for the animated backdrop: one colour no token has.
class Backdrop final : public QWidget {
public:
    static constexpr QRgb colour = 0x2A7F3F;

protected:
    // Fills the whole widget with the single colour each frame; the host list drawn on top must
    // leave it showing wherever it paints nothing.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(colour)); }
};

// Manhattan distance over red, green and blue, ignoring alpha; identical colours give 0 and the
// widest gap, black against white, gives 3 × 255 = 765.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace

// The host list lies on the backdrop: in light and in dark nothing is filled behind its title,
// rows or hint, and the title is drawn in ink.
TEST(HostListFace, TheBackdropShowsAroundTheTitleWhichIsInInkInLightAndDark)
{
    ManualClock clock;
    // Each appearance gets a fresh backdrop and list, so nothing painted in the first pass carries
    // into the second.
    for (const char* name : {"light", "dark"}) {
        SCOPED_TRACE(name);
        ScopedAppearance appearance(name);
        Backdrop backdrop;
        backdrop.resize(700, 560);
        // The list's callbacks do nothing; only its drawing is under test, and as the backdrop's
        // child it is grabbed together with it.
        auto* list = new HostList([](const PeerId&) {}, [] {}, clock, &backdrop);
        list->setGeometry(backdrop.rect());
        backdrop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

        const QImage shot = backdrop.grab().toImage();
        // The four corners and a spot near the top centre must show the backdrop colour exactly;
        // the mask drops the alpha byte of the ARGB pixel before the compare.
        for (const QPoint spot : {QPoint(5, 5), QPoint(695, 5), QPoint(5, 555), QPoint(695, 555), QPoint(350, 20)})
            EXPECT_EQ(shot.pixel(spot) & 0xFFFFFF, Backdrop::colour) << spot.x() << "," << spot.y();

        StyledLabel* title = nullptr;
        // Finds the title by its text among all styled labels; if several match, the last one
        // found is kept.
        for (StyledLabel* label : list->findChildren<StyledLabel*>())
            if (label->text() == watchTexts::title)
                title = label;
        ASSERT_NE(title, nullptr);
        // The title's rectangle is moved into backdrop coordinates so it can be read straight from
        // the grabbed image.
        const QRect area(title->mapTo(&backdrop, QPoint(0, 0)), title->size());
        const QColor ink = Cockpit::ink.resolve(Appearance::shared().scheme());
        // Starts at the largest possible distance, so any pixel of the title area lowers it.
        int closest = 3 * 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                closest = std::min(closest, distance(shot.pixelColor(x, y), ink));
        // A pixel within 12 of the ink colour is taken as drawn in ink, which leaves room for
        // antialiased glyph edges that never hit the exact colour.
        EXPECT_LE(closest, 12);
    }
}

TEST_F(WatchViewScreen, TheFaceFollowsTheWatchedHostAlone)
{
    openScreen();
    Session& studio = startHost();
    EXPECT_TRUE(screen->showsHostList());
    ASSERT_TRUE(waitFor([&] { return rowOf(studio) >= 0; }));
    // Each row's content is a button; clicking the first one sends the host an invitation.
    static_cast<QAbstractButton*>(screen->hostList()->rows()[0]->content())->click();
    // An invitation out changes nothing until the host lets the viewer in.
    ASSERT_TRUE(waitFor([&] { return studio.invites().size() == 1; }));
    EXPECT_TRUE(screen->showsHostList());
    studio.invites()[0].respond(true);
    ASSERT_TRUE(waitFor([&] { return !screen->showsHostList(); }));
    // The start of watching is counted once, on the host's acceptance and not on the tap.
    EXPECT_EQ(usageCount("watching_started"), 1);

    // The host goes: back to the list at once; the toolbar keeps its state, the receiver its picture.
    showPicture();
    screen->setToolbarOpen(true);
    screen->state().viewer().setTool(ViewerTool::mark(Packet::Mark::draw));
    studio.stop();
    ASSERT_TRUE(waitFor([&] { return screen->showsHostList(); }));
    EXPECT_TRUE(screen->state().toolbarOpen());
    EXPECT_EQ(screen->state().tool(), ViewerTool::mark(Packet::Mark::draw));
    // The picture size from showPicture survives the host going; only a tap on a row or Leave
    // resets the receiver.
    EXPECT_EQ(screen->receiver().videoSize(), QSize(1920, 1080));
}

TEST_F(WatchViewScreen, TheEmptyListsHintChangesAfterTenSeconds)
{
    openScreen();
    ASSERT_TRUE(emptyShown());
    // With no host and the clock at zero, the first hint shows.
    EXPECT_EQ(emptyTitle(), "Looking for a computer to watch…");
    EXPECT_EQ(emptyMessage(), "This is the viewer. Open Quillimarch on a computer on this Wi-Fi and "
                              "start sharing — it appears here within a few seconds.");
    EXPECT_EQ(screen->hostList()->rows().size(), 0);
    // At 9.9 seconds the first title still shows; the tenth second, reached on the next step,
    // switches both title and message.
    clock.advance(9.9);
    EXPECT_EQ(emptyTitle(), watchTexts::searchingTitle);
    clock.advance(0.1);
    EXPECT_EQ(emptyTitle(), "Still nothing on this Wi-Fi");
    EXPECT_EQ(emptyMessage(), watchTexts::stillNothingHint);
}

TEST_F(WatchViewScreen, AHostFoundEarlyReplacesTheHintWhichComesBackAsTheSecondOne)
{
    openScreen();
    // The clock stands at four seconds, short of ten, yet once the only host goes the list empties
    // to the second hint.
    clock.advance(4);
    Session& studio = startHost();
    ASSERT_TRUE(waitFor([&] { return rowOf(studio) >= 0; }));
    EXPECT_FALSE(emptyShown());
    ASSERT_EQ(screen->hostList()->rows().size(), 1);
    studio.stop();
    ASSERT_TRUE(waitFor([&] { return emptyShown(); }));
    EXPECT_EQ(emptyTitle(), watchTexts::stillNothingTitle);
}

TEST_F(WatchViewScreen, HostsAreListedInTheOrderFoundAndEachTapResetsTheReceiverAndAsksAgain)
{
    openScreen();
    Session& kitchen = startHost(QStringLiteral("Kitchen"));
    ASSERT_TRUE(waitFor([&] { return rowOf(kitchen) == 0; }));
    Session& studio = startHost(QStringLiteral("Studio"));
    ASSERT_TRUE(waitFor([&] { return rowOf(studio) == 1; }));
    ASSERT_EQ(screen->hostList()->rows().size(), 2);

    // Something the receiver would forget on a reset: a stream's size.
    Packet::Decoded frame;
    frame.keyframe = true;
    // The test expects the receiver to report 32 by 16 from this parameter set, which gives it a
    // size to forget.
    frame.sps = h264::sps(2, 1);
    frame.pps = h264::pps();
    frame.payload = h264::lengthPrefixed({QByteArray("\x65", 1)});
    // The encoded frame goes straight into the receiver, with no host session in between.
    screen->receiver().handle(Packet::encodeVideo(frame));
    ASSERT_TRUE(waitFor([&] { return screen->receiver().videoSize() == QSize(32, 16); }));

    auto* row = static_cast<QAbstractButton*>(screen->hostList()->rows()[1]->content());
    row->click();
    // The first tap on a row resets the receiver, so its size turns empty.
    ASSERT_TRUE(waitFor([&] { return screen->receiver().videoSize().isEmpty(); }));
    // A second tap on the same row resets and asks again: the host holds two invitations, the
    // other host none, and the screen stays on the list because nobody answered.
    row->click();
    ASSERT_TRUE(waitFor([&] { return studio.invites().size() == 2; }));
    EXPECT_TRUE(kitchen.invites().isEmpty());
    EXPECT_TRUE(screen->showsHostList());
}

TEST_F(WatchViewScreen, LaunchOptionsJoinTheFirstHostOrTheOneNamedExactly)
{
    struct Case {
        const char* start;
        const char* join;
        const char* joined;  // the host asked, or none
    };
    // Each case gives QV_START, QV_JOIN and which host should be asked: "watch" alone asks the
    // first host found, a join name must match exactly including case, a start value must be
    // exactly "watch", and a join name without a start asks nobody.
    const Case cases[] = {
        {"watch", nullptr, "Kitchen"},  // the first found
        {"watch", "Studio", "Studio"},
        {"watch", "studio", nullptr},   // names match exactly
        {"Watch", nullptr, nullptr},
        {"share", nullptr, nullptr},
        {nullptr, "Studio", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start ? c.start : "(unset)") + " / " + (c.join ? c.join : "(unset)"));
        // A null value stands for the variable being unset, as the trace names it.
        ScopedEnv start("QV_START", c.start);
        ScopedEnv join("QV_JOIN", c.join);
        openScreen();
        Session& kitchen = startHost(QStringLiteral("Kitchen"));
        ASSERT_TRUE(waitFor([&] { return rowOf(kitchen) == 0; }));
        Session& studio = startHost(QStringLiteral("Studio"));
        ASSERT_TRUE(waitFor([&] { return rowOf(studio) == 1; }));
        if (c.joined) {
            // Maps the expected host's name onto its session, then takes the other session as the
            // one that must not be asked.
            Session& asked = QString::fromLatin1(c.joined) == "Kitchen" ? kitchen : studio;
            Session& other = &asked == &kitchen ? studio : kitchen;
            // (one request per change of the list while nothing is watched)
            ASSERT_TRUE(waitFor([&] { return asked.invites().size() >= 1; }));
            // Gives a wrong invitation time to arrive before checking that the other host has
            // none.
            settle();
            EXPECT_TRUE(other.invites().isEmpty());
        } else {
            settle();
            EXPECT_TRUE(kitchen.invites().isEmpty());
            EXPECT_TRUE(studio.invites().isEmpty());
        }
        // One fixture serves every case, so the case tears down and clears hosts and viewer by
        // hand before the next openScreen.
        TearDown();
        hosts.clear();
        viewer.reset();
    }
}

TEST_F(WatchViewScreen, WhileWatchingTheLaunchOptionsJoinNothingMore)
{
    ScopedEnv start("QV_START", "watch");
    ScopedEnv join("QV_JOIN", nullptr);
    openScreen();
    Session& studio = startHost();
    // With QV_START set to watch and no join name, the single host is asked without any tap.
    ASSERT_TRUE(waitFor([&] { return studio.invites().size() == 1; }));
    studio.invites()[0].respond(true);
    ASSERT_TRUE(waitFor([&] { return viewer->watching() == studio.me(); }));
    Session& kitchen = startHost(QStringLiteral("Kitchen"));
    ASSERT_TRUE(waitFor([&] { return rowOf(kitchen) >= 0; }));
    // Waits so that an invitation the second host should not get would have time to arrive.
    settle();
    EXPECT_TRUE(kitchen.invites().isEmpty());
}

TEST_F(WatchViewScreen, WhileWatchingATelemetryGoesOutEverySecondEvenWithoutVideo)
{
    openScreen();
    // Three seconds pass before watching and nothing is sent; only a full second after watchHost
    // does the first report go out.
    clock.advance(3);  // not watching: nothing is taken or sent
    watchHost();
    settle();
    EXPECT_EQ(inbox.count<Message::Telemetry>(), 0);
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Telemetry>() == 1; }));
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Telemetry>() == 2; }));
    for (const QByteArray& blob : inbox.blobs()) {
        // Every sent blob that begins with byte 7 must be exactly 21 bytes long.
        if (blob.startsWith(char(7))) {
            EXPECT_EQ(blob.size(), 21);
        }
    }
    // With no video received, the newest report equals a default-constructed telemetry.
    EXPECT_EQ(inbox.of<Message::Telemetry>().back(), Message::Telemetry{});
}

TEST_F(WatchViewScreen, ReportsCarryTheFlightRecordsAndTheProbeSamplesOnlyWhileTheProbeIsOn)
{
    // Turns on frame recording and the cursor probe for the viewer built by openScreen.
    switches.viewerFrames = true;
    switches.cursorProbe = true;
    openScreen();
    watchHost();
    // Two pictures give two frames in the first report and two flight records.
    showPicture();
    showPicture();
    // Three cursor packets with sequence 1 to 3 reach the viewer reliably, giving the probe
    // samples to keep.
    for (std::uint16_t seq = 1; seq <= 3; ++seq)
        host().sender()->send(Packet::encodeCursor(seq, clock.hostTimeMs(), 0.5, 0.25), {viewer->me()},
                              Session::SendMode::reliable);
    settle();

    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Telemetry>() == 1; }));
    settle();
    EXPECT_EQ(inbox.of<Message::Telemetry>()[0].frames, 2);
    ASSERT_EQ(inbox.count<Message::Flight>(), 1);
    EXPECT_EQ(inbox.of<Message::Flight>()[0].records.size(), 2u);
    EXPECT_EQ(inbox.count<Message::Probe>(), 0);  // the probe is off: its samples stay

    // With the probe on, the next report also sends the samples held back from the first one.
    probeOn = true;
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Probe>() >= 1; }));
    settle();
    EXPECT_EQ(inbox.count<Message::Flight>(), 1);  // no records since: no flight message
    // The second report: its telemetry, then its probe samples (the three received first).
    const auto messages = inbox.all();
    // Searches from the end for the newest telemetry; the reverse iterator's base() points one
    // past it in forward order, so the loop below walks exactly the messages sent after it.
    auto telemetry = std::find_if(messages.rbegin(), messages.rend(),
                                  [](const Packet::Message& m) { return m.is<Message::Telemetry>(); });
    ASSERT_NE(telemetry, messages.rend());
    std::vector<Packet::ProbeSample> samples;
    for (auto it = telemetry.base(); it != messages.end(); ++it) {
        // Everything after the newest telemetry must be a probe message.
        ASSERT_TRUE(it->is<Message::Probe>());
        for (const auto& sample : it->as<Message::Probe>()->samples)
            samples.push_back(sample);
    }
    // The three received cursors appear as samples that were not drawn.
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](const auto& s) { return !s.drawn; }), 3);
}

TEST_F(WatchViewScreen, TheHostsAnswersSetControlAndTheTool)
{
    openScreen();
    watchHost();
    struct Case {
        ViewerTool before;
        bool asked;
        bool granted;
        ViewerTool after;
    };
    // A grant moves watch, or a mark tool that had asked, to control; a revocation moves control
    // back to watch and leaves any other tool alone; each answer clears asked.
    const Case cases[] = {
        {ViewerTool::watch(), true, true, ViewerTool::control()},
        {ViewerTool::control(), false, false, ViewerTool::watch()},
        {ViewerTool::mark(Packet::Mark::point), false, false, ViewerTool::mark(Packet::Mark::point)},
        {ViewerTool::mark(Packet::Mark::draw), true, false, ViewerTool::mark(Packet::Mark::draw)},
        {ViewerTool::mark(Packet::Mark::point), true, true, ViewerTool::control()},
    };
    ViewerState& state = screen->state().viewer();
    for (const Case& c : cases) {
        // The starting value is set opposite to the answer, so the wait below ends only once the
        // host's message has been applied.
        state.setMayControl(!c.granted);
        state.setTool(c.before);
        state.setAsked(c.asked);
        host().sender()->send(Packet::encodeControlGranted(c.granted), {viewer->me()}, Session::SendMode::reliable);
        ASSERT_TRUE(waitFor([&] { return state.mayControl() == c.granted; }));
        EXPECT_FALSE(state.asked());
        EXPECT_EQ(state.tool(), c.after);
        // The video view must follow the state's tool in the same step.
        EXPECT_EQ(screen->videoView()->tool(), c.after);
    }
}

TEST_F(WatchViewScreen, TheReceiversRequestsGoToTheWatchedHostReliably)
{
    openScreen();
    VideoReceiver& receiver = screen->receiver();
    // Nothing is watched yet, so this request is dropped; the later count of exactly three blobs
    // proves it.
    receiver.onNeedKeyframe();  // not watching: nothing
    watchHost();
    receiver.onAckToken(0x0102030405060708);
    receiver.onNeedRefresh();
    receiver.onNeedKeyframe();
    ASSERT_TRUE(waitFor([&] { return inbox.blobs().size() >= 3; }));
    settle();
    const auto blobs = inbox.blobs();
    ASSERT_EQ(blobs.size(), 3u);
    // The acknowledgement goes out as a leading byte followed by the token's eight bytes in the
    // order they are written in the literal.
    EXPECT_EQ(blobs[0], QByteArray::fromHex("0A0102030405060708"));
    EXPECT_EQ(blobs[1], Packet::needRefreshMessage());
    EXPECT_EQ(blobs[2], Packet::needKeyframeMessage());
}

TEST_F(WatchViewScreen, LosingTheHostEndsControlAsARevocationWould)
{
    openScreen();
    watchHost();
    host().sender()->send(Packet::encodeControlGranted(true), {viewer->me()}, Session::SendMode::reliable);
    ViewerState& state = screen->state().viewer();
    ASSERT_TRUE(waitFor([&] { return state.tool() == ViewerTool::control(); }));
    host().stop();
    ASSERT_TRUE(waitFor([&] { return screen->showsHostList(); }));
    // Losing the host revokes control as an answer of false would: mayControl turns false and the
    // control tool falls back to watch.
    EXPECT_FALSE(state.mayControl());
    EXPECT_EQ(state.tool(), ViewerTool::watch());

    // Another tool stays.
    Session& kitchen = startHost(QStringLiteral("Kitchen"));
    watch(kitchen);
    state.setTool(ViewerTool::mark(Packet::Mark::point));
    state.setAsked(true);
    kitchen.stop();
    ASSERT_TRUE(waitFor([&] { return screen->showsHostList(); }));
    // With a mark tool in use, losing the host clears asked but keeps the tool.
    EXPECT_FALSE(state.asked());
    EXPECT_EQ(state.tool(), ViewerTool::mark(Packet::Mark::point));
}

TEST_F(WatchViewScreen, AskingShowsAskedForTwentySecondsFromTheFirstAsk)
{
    openScreen();
    // With no host watched, asking changes no state and records no usage.
    screen->askForControl();  // no host: nothing at all
    EXPECT_FALSE(screen->state().viewer().asked());
    EXPECT_EQ(usageCount("control_requested"), 0);

    watchHost();
    ViewerState& state = screen->state().viewer();
    screen->askForControl();
    EXPECT_TRUE(state.asked());
    // The second ask at ten seconds does not extend the window: asked still holds at 19.9 seconds
    // and turns false at 20, twenty seconds after the first ask.
    clock.advance(10);
    screen->askForControl();
    clock.advance(9.9);
    EXPECT_TRUE(state.asked());
    clock.advance(0.1);
    EXPECT_FALSE(state.asked());
    clock.advance(10);
    EXPECT_FALSE(state.asked());
    // Each ask still sends a request and records usage, so two go out.
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::RequestControl>() == 2; }));
    EXPECT_EQ(usageCount("control_requested"), 2);
}

TEST_F(WatchViewScreen, PointingOffThePictureSendsNothingButTheLiftDoesGoOut)
{
    openScreen();
    watchHost();
    showPicture();
    screen->state().viewer().setTool(ViewerTool::mark(Packet::Mark::point));
    // 1920 by 1080 in 1000 by 800: the picture spans y 118.75 to 681.25 from the top.
    mouse(QEvent::MouseButtonPress, {500, 400}, Qt::LeftButton, Qt::LeftButton);
    // Scaling 1920 by 1080 to 1000 wide gives 562.5 high, and y 790 lies below 681.25, so this
    // move sends nothing; the press at (500, 400) maps to (0.5, (400 − 118.75) / 562.5 = 0.5).
    mouse(QEvent::MouseMove, {500, 790}, Qt::NoButton, Qt::LeftButton);  // the band below
    mouse(QEvent::MouseButtonRelease, {500, 790}, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Mark>() == 2; }));
    settle();
    const auto marks = inbox.of<Message::Mark>();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0], (Message::Mark{Packet::Mark::point, 0.5, 0.5}));
    // The release goes out as a lift at the origin even though it lands off the picture.
    EXPECT_EQ(marks[1], (Message::Mark{Packet::Mark::lift, 0, 0}));
}

TEST_F(WatchViewScreen, EraseBeforeTheFirstFrameClearsAtTheOriginWithAnyTool)
{
    openScreen();
    watchHost();
    screen->state().viewer().setTool(ViewerTool::mark(Packet::Mark::draw));
    // No picture has arrived, so the clear is sent at the origin while the draw that follows is
    // dropped.
    screen->send(QPointF(0, 0), Packet::Mark::clear);
    screen->send(QPointF(10, 10), Packet::Mark::draw);  // no picture yet: nothing
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Mark>() == 1; }));
    EXPECT_EQ(inbox.of<Message::Mark>()[0], (Message::Mark{Packet::Mark::clear, 0, 0}));
    // Sending a clear leaves the chosen draw tool as it was.
    EXPECT_EQ(screen->state().tool(), ViewerTool::mark(Packet::Mark::draw));
}

TEST_F(WatchViewScreen, ControlInputMapsOntoThePictureAndScrollsClamp)
{
    openScreen();
    watchHost();
    showPicture();
    // Not the control tool: input and scrolling send nothing.
    screen->sendInput({500, 400}, 1);
    screen->sendScroll(1, 1);
    screen->sendGesture(Packet::SystemGesture::spaceLeft);

    screen->state().viewer().setTool(ViewerTool::control());
    screen->sendInput({500, 400}, 1);
    screen->sendInput({500, 400}, 0);
    // Scroll amounts are clamped to the signed 16-bit range: 40000 goes out as 32767 and −40000 as
    // −32768.
    screen->sendScroll(40000, -40000);
    screen->sendGesture(Packet::SystemGesture::spaceRight);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::SystemGesture>() == 1; }));
    const auto inputs = inbox.of<Message::Input>();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], (Message::Input{1, 0.5, 0.5}));
    EXPECT_EQ(inputs[1], (Message::Input{0, 0.5, 0.5}));
    EXPECT_EQ(inbox.of<Message::Scroll>(), (std::vector<Message::Scroll>{{32767, -32768}}));
    EXPECT_EQ(inbox.of<Message::SystemGesture>()[0].gesture, Packet::SystemGesture::spaceRight);
}

TEST_F(WatchViewScreen, AButtonPressedOnThePictureLetsGoAtItsEdgeWhenReleasedOffIt)
{
    openScreen();
    watchHost();
    showPicture();
    screen->state().viewer().setTool(ViewerTool::control());
    // Dragging off the picture with nothing pressed on it sends nothing, release included.
    mouse(QEvent::MouseButtonPress, {500, 20}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {600, 30}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {600, 30}, Qt::LeftButton, Qt::NoButton);
    // Pressed on it, dragged off and released below it: the drag off is dropped, the release
    // goes out at the nearest point of the bottom edge.
    mouse(QEvent::MouseButtonPress, {250, 400}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {250, 760}, Qt::NoButton, Qt::LeftButton);
    // x 250 maps to 0.25, and the release at y 770, below the picture, is moved to the bottom
    // edge, so it goes out at y 1.0.
    mouse(QEvent::MouseButtonRelease, {250, 770}, Qt::LeftButton, Qt::NoButton);
    // The right button, pressed on it and released below it.
    mouse(QEvent::MouseButtonPress, {750, 600}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {750, 795}, Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Input>() == 4; }));
    settle();
    const auto inputs = inbox.of<Message::Input>();
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0], (Message::Input{1, 0.25, 0.5}));
    EXPECT_EQ(inputs[1], (Message::Input{0, 0.25, 1.0}));
    EXPECT_EQ(inputs[2].buttons, 2);
    EXPECT_EQ(inputs[3], (Message::Input{0, 0.75, 1.0}));
}

TEST_F(WatchViewScreen, ReactionsGoOnlyToAWatchedHost)
{
    openScreen();
    Session& studio = startHost();
    ASSERT_TRUE(waitFor([&] { return rowOf(studio) >= 0; }));
    // The host is only listed, not watched, so this reaction is dropped; the single reaction seen
    // later is the one sent after watching began.
    screen->react(Packet::Reaction::hand);
    watch(studio);
    screen->react(Packet::Reaction::tooSmall);
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Reaction>() == 1; }));
    settle();
    EXPECT_EQ(inbox.of<Message::Reaction>(), (std::vector<Message::Reaction>{{Packet::Reaction::tooSmall}}));
}

TEST_F(WatchViewScreen, LeaveResetsTheReceiverFirstAndBackLeavesItAlone)
{
    openScreen();
    watchHost();
    showPicture();
    QSize sizeWhenLeft;
    // Runs inside the leave callback, so it shows what the Leave click did before handing over.
    onLeave = [&] {
        // The reset forgets the size on its next step; what it did at once is the format.
        QCoreApplication::sendPostedEvents();
        sizeWhenLeft = screen->receiver().videoSize();
    };
    screen->leaveButton()->click();
    EXPECT_EQ(leaves, 1);
    // An empty size means the receiver's reset was done and its posted step had run by the time
    // the leave callback ran.
    EXPECT_TRUE(sizeWhenLeft.isEmpty());

    host().stop();
    ASSERT_TRUE(waitFor([&] { return screen->showsHostList(); }));
    // A fresh keyframe gives the receiver a 32 by 16 size again, for the back button to keep or
    // lose.
    screen->receiver().handle(Packet::encodeVideo([] {
        Packet::Decoded frame;
        frame.keyframe = true;
        frame.sps = h264::sps(2, 1);
        frame.pps = h264::pps();
        frame.payload = h264::lengthPrefixed({QByteArray("\x65", 1)});
        return frame;
    }()));
    ASSERT_TRUE(waitFor([&] { return screen->receiver().videoSize() == QSize(32, 16); }));
    onLeave = nullptr;
    screen->hostList()->backButton()->click();
    EXPECT_EQ(leaves, 2);
    // Waits long enough for any posted reset to have run; the size is still there, so Back leaves
    // the receiver alone.
    settle(50);
    EXPECT_EQ(screen->receiver().videoSize(), QSize(32, 16));
}

TEST_F(WatchViewScreen, TheLeaveButtonShowsTheNewestPictureBlurredBehindIt)
{
    openScreen();
    watchHost();
    // A solid red frame stands in for the newest picture, and the changed signal makes the screen
    // pick it up.
    layer->image = QImage(1000, 800, QImage::Format_RGB32);
    layer->image.fill(QColor(200, 30, 30));
    emit layer->changed();
    const QImage grab = screen->leaveMaterial()->grab().toImage();
    // Samples the middle column two pixels from the top of the leave material, where the blurred
    // picture lies behind the fill.
    const QColor middle = grab.pixelColor(grab.width() / 2, 2);
    // The red of the picture shows through the translucent fill.
    EXPECT_GT(middle.red(), middle.blue() + 20) << middle.name().toStdString();
    EXPECT_EQ(screen->leaveButton()->text(), "Leave");
    const QRect leave = screen->leaveMaterial()->geometry();
    // QRect::right() is left + width − 1, so a right edge at width − 1 − margin leaves exactly
    // leaveMargin pixels to the screen's edge.
    EXPECT_EQ(leave.right(), screen->width() - 1 - WatchView::leaveMargin);
    EXPECT_EQ(leave.top(), WatchView::leaveMargin);
}

TEST_F(WatchViewScreen, ComingBackToTheFrontWhileWatchingAsksForAKeyframe)
{
    openScreen();
    watchHost();
    // Inside a window of its own, as the application holds it: only the window is activated.
    QWidget window;
    // The screen is put inside a separate window so that activating that window, not the screen,
    // is what the screen has to notice.
    screen->setParent(&window);
    screen->show();
    window.show();
    const int before = inbox.count<Message::NeedKeyframe>();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        GTEST_SKIP() << "skipped: this platform does not activate windows";
    const bool asked = waitFor([&] { return inbox.count<Message::NeedKeyframe>() > before; });
    // The screen is detached before the local window is destroyed, since a QWidget deletes its
    // children and the screen is still held by the fixture.
    screen->setParent(nullptr);
    EXPECT_TRUE(asked);
}

TEST_F(WatchViewScreen, WhileWatchingTypedKeysPressNoButtonAndLeaveStaysAClick)
{
    openScreen();
    screen->activateWindow();
    if (!QTest::qWaitForWindowActive(screen.get()))
        GTEST_SKIP() << "skipped: this platform does not activate windows";
    watchHost();
    // In control, typing meant for the host's terminal: Tab, Space and Enter among other keys.
    host().sender()->send(Packet::encodeControlGranted(true), {viewer->me()}, Session::SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return screen->state().tool() == ViewerTool::control(); }));
    QWindow* window = screen->windowHandle();
    // Keys go to the window handle, as real typing would, three rounds of the mixed set.
    for (int round = 0; round < 3; ++round)
        for (Qt::Key key : {Qt::Key_L, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Backtab})
            QTest::keyClick(window, key);
    screen->setToolbarOpen(true);  // an open toolbar's buttons take nothing either
    // With the toolbar open, Tab, Space and Return are typed again many times so that focus could
    // reach any of its buttons.
    for (int round = 0; round < 12; ++round)
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return})
            QTest::keyClick(window, key);
    settle();
    EXPECT_EQ(leaves, 0);
    EXPECT_FALSE(screen->showsHostList());
    EXPECT_EQ(screen->state().tool(), ViewerTool::control());
    EXPECT_TRUE(screen->state().toolbarOpen());
    // The only usage event recorded is watching_started, so no key chose a tool, sent a reaction
    // or asked for control.
    EXPECT_EQ(usage.size(), 1u);  // watching_started only: no tool, reaction or request
    EXPECT_EQ(inbox.count<Message::Reaction>() + inbox.count<Message::Mark>() + inbox.count<Message::RequestControl>(), 0);
    // Every button outside the host list refuses focus, which keeps keyboard input from ever
    // pressing one.
    for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
        if (!screen->hostList()->isAncestorOf(button)) {
            EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
        }
    }

    // A real mouse click on Leave still leaves.
    QTest::mouseClick(screen->leaveButton(), Qt::LeftButton);
    EXPECT_EQ(leaves, 1);
}
