// The application as a person meets it: two real instances, one per test host, on one private
// X server, driven by X input only (see fixtures/AppHarness.h).

#include "fixtures/AppHarness.h"
#include "fixtures/H264TestDecoder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/NetnsChild.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TimeStampPattern.h"

#include "App/ArrangementMap/ArrangementMap.h"
#include "App/Marks/MarkBoard.h"
#include "Platform/Net/AvahiDiscovery.h"
#include "Platform/Video/Fit.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qm::test {
namespace {

const QStringList kPageHeadings{QStringLiteral("Quillimarch"), QStringLiteral("One computer, two ways to share"),
                                QStringLiteral("Point, draw, react"), QStringLiteral("Screen Recording"),
                                QStringLiteral("No login, ever")};

// The accent of the light appearance, in which the choices' symbols are drawn.
constexpr QRgb kAccentLight = 0xE5484D;

bool containsAll(const QStringList& shown, const QStringList& wanted)
{
    for (const QString& text : wanted)
        if (!shown.contains(text))
            return false;
    return true;
}

bool chooserShows(const AppInstance& app)
{
    const auto chooser = app.find(QStringLiteral("chooser"));
    if (!chooser || !chooser->visible)
        return false;
    const bool version = std::any_of(chooser->texts.begin(), chooser->texts.end(), [](const QString& text) {
        return text.startsWith(QLatin1String("VERSION "));
    });
    return version && containsAll(chooser->texts, {QStringLiteral("Quillimarch"), QStringLiteral("OTHERS SEE YOU AS"),
                                                   QStringLiteral("Share my screen"), QStringLiteral("Watch someone")});
}

// Goes through the five pages with Continue, then "Got it", checking each page as it comes.
void clickThroughOnboarding(AppHarness& harness, const AppInstance& app)
{
    const QString who = app.label();
    ASSERT_TRUE(harness.step(who + " shows the onboarding's first page", [&] {
        return app.shows(QStringLiteral("onboarding")) && app.shows(QStringLiteral("pageHeading"), kPageHeadings[0])
            && app.shows(QStringLiteral("onboardingContinue"), QStringLiteral("Continue"));
    })) << harness.report();
    for (int page = 1; page < kPageHeadings.size(); ++page) {
        ASSERT_TRUE(harness.clickWidget(app, QStringLiteral("onboardingContinue")));
        ASSERT_TRUE(harness.step(who + " shows onboarding page " + QString::number(page + 1), [&] {
            return app.shows(QStringLiteral("pageHeading"), kPageHeadings[page]);
        })) << harness.report();
    }
    ASSERT_TRUE(harness.step(who + " offers \"Got it\" on the last page", [&] {
        return app.shows(QStringLiteral("onboardingContinue"), QStringLiteral("Got it"));
    })) << harness.report();
    ASSERT_TRUE(harness.clickWidget(app, QStringLiteral("onboardingContinue")));
    ASSERT_TRUE(harness.step(who + " shows the chooser", [&] { return chooserShows(app); })) << harness.report();
    // What the X server shows there: the share choice's symbol in the accent.
    ASSERT_TRUE(harness.step(who + "'s chooser is on the screen", [&] {
        const auto choice = app.find(QStringLiteral("shareChoice"));
        return choice && choice->visible && AppHarness::countNear(harness.screenshot(choice->rect), kAccentLight, 40) > 40;
    })) << harness.report();
}

// Each instance in turn, stopping at the first failure.
void clickThroughOnboarding(AppHarness& harness, std::initializer_list<const AppInstance*> apps)
{
    for (const AppInstance* app : apps) {
        clickThroughOnboarding(harness, *app);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// "Share my screen", then the sharing screen.
void share(AppHarness& harness, const AppInstance& host)
{
    ASSERT_TRUE(harness.clickWidget(host, QStringLiteral("shareChoice")));
    ASSERT_TRUE(harness.step(host.label() + " shows its sharing screen", [&] { return host.shows(QStringLiteral("shareView")); }))
        << harness.report();
}

// Quits with Ctrl+Q in the instance's window; the instance and everything it started end.
void quitWithCtrlQ(AppHarness& harness, AppInstance& app)
{
    const QString who = app.label();
    // A click on the backdrop gives the window the keyboard, as a person would.
    const auto stage = app.find(QStringLiteral("stage"));
    ASSERT_TRUE(stage && stage->visible) << who.toStdString();
    ASSERT_TRUE(harness.click(stage->rect.topLeft() + QPoint(12, 12)));
    ASSERT_TRUE(harness.key(QStringLiteral("ctrl+q")));
    ASSERT_TRUE(harness.step(who + " quits on Ctrl+Q", [&] { return !app.isRunning(); })) << harness.report();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
    ASSERT_TRUE(harness.step(who + " leaves no process behind", [&] { return harness.processesIn(app.host()).empty(); }))
        << harness.report();
}

TEST(AppAcceptance, FirstLaunchThenShareAsStudioWatchFromTheOtherHostAndQuit)
{
    QString whyNot;
    auto harness = AppHarness::start(&whyNot);
    if (!harness)
        GTEST_SKIP() << "skipped: " << whyNot.toStdString();

    AppInstance& host = harness->launch('a', QStringLiteral("host"), {10, 10});
    AppInstance& viewer = harness->launch('b', QStringLiteral("viewer"), {800, 10});
    clickThroughOnboarding(*harness, {&host, &viewer});
    if (HasFatalFailure())
        return;

    // The host names itself "Studio" and shares.
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("nameField")));
    ASSERT_TRUE(harness->key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(harness->type(QStringLiteral("Studio")));
    ASSERT_TRUE(harness->step("the host's name field reads Studio", [&] {
        return host.shows(QStringLiteral("nameField"), QStringLiteral("Studio"));
    })) << harness->report();
    share(*harness, host);
    if (HasFatalFailure())
        return;

    // The other host sees it on the network under that name.
    const QRegularExpression studio(QStringLiteral("^=;[^;]*;[^;]*;Studio;_quillimarch\\._tcp;"),
                                    QRegularExpression::MultilineOption);
    ASSERT_TRUE(harness->step("avahi-browse in the other host finds Studio", [&] {
        const auto found = harness->runIn('b', {QStringLiteral("avahi-browse"), QStringLiteral("-rpt"),
                                                QStringLiteral("_quillimarch._tcp")});
        return found && studio.match(*found).hasMatch();
    })) << harness->report();

    // The viewer watches: it browses and lists the host.
    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("watchChoice")));
    ASSERT_TRUE(harness->step("the viewer browses and finds Studio", [&] {
        const auto screen = viewer.find(QStringLiteral("watchView"));
        return screen && screen->visible && screen->texts.join('\n').contains(QStringLiteral("Studio"));
    })) << harness->report();

    quitWithCtrlQ(*harness, host);
    if (HasFatalFailure())
        return;
    quitWithCtrlQ(*harness, viewer);
}

// Where the viewer shows the shared screen: the shared screen's size fitted into its video view,
// on the X screen; nothing while the view is not shown.
std::optional<QRect> shownPicture(const AppInstance& viewer, QSize shared)
{
    const auto view = viewer.find(QStringLiteral("videoView"));
    if (!view || !view->visible)
        return std::nullopt;
    const auto fitted = video::fitRect(QSizeF(shared), QSizeF(view->rect.size()));
    if (!fitted)
        return std::nullopt;
    return fitted->translated(view->rect.topLeft()).toRect();
}

// `grab` of the shared screen drawn as the video view draws a picture, at its fitted place
// (which may fall between pixels), then cut to `picture` (root coordinates).
QImage scaledAsShown(const QImage& grab, const AppInstance& viewer, QRect picture)
{
    const auto view = viewer.find(QStringLiteral("videoView"));
    const auto fitted = video::fitRect(QSizeF(grab.size()), QSizeF(view->rect.size()));
    QImage canvas(view->rect.size(), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(*fitted, grab);
    painter.end();
    return canvas.copy(picture.translated(-view->rect.topLeft()));
}

// Paints `area` (root coordinates) black in `picture`, which shows `shown` of the root.
void blankOut(QImage& picture, QRect shown, std::optional<WidgetInfo> widget)
{
    if (!widget || !widget->visible)
        return;
    QPainter painter(&picture);
    painter.fillRect(widget->rect.translated(-shown.topLeft()), Qt::black);
}

// Where the host's arrangement map draws the tile of `display` (global bounds) among `displays`,
// on the X screen.
QRect mapTile(const WidgetInfo& map, const std::vector<QRect>& displays, QRect display)
{
    const QSizeF canvas(map.rect.width() - 2 * ArrangementMap::padding, ArrangementMap::canvasHeight);
    const QPoint inset(ArrangementMap::padding, ArrangementMap::padding);
    return ArrangementLayout::make(displays, canvas).tile(display).translated(map.rect.topLeft() + inset).toRect();
}

// A window of ours covering `area` in one still colour, which reads the button presses that
// reach it (a click a viewer posts on the shared screen lands there).
class ClickReader {
public:
    ClickReader(TestXServer& server, QRect area, std::uint32_t rgb)
        : server_(server), window_(server.showColor(area, rgb)),
          client_(xcb_connect(server.display().toLocal8Bit().constData(), nullptr))
    {
        const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
        xcb_change_window_attributes(client_, window_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(client_, xcb_get_input_focus(client_), nullptr));
    }
    ~ClickReader()
    {
        xcb_disconnect(client_);
        server_.closeWindow(window_);
    }
    ClickReader(const ClickReader&) = delete;
    ClickReader& operator=(const ClickReader&) = delete;

    // Where the last press since the last look landed, in root coordinates; nothing without one.
    std::optional<QPoint> press()
    {
        std::optional<QPoint> landed;
        while (xcb_generic_event_t* event = xcb_poll_for_event(client_)) {
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                const auto* pressed = reinterpret_cast<const xcb_button_press_event_t*>(event);
                landed = QPoint(pressed->root_x, pressed->root_y);
            }
            std::free(event);
        }
        return landed;
    }

private:
    TestXServer& server_;
    std::uint32_t window_;
    xcb_connection_t* client_;
};

// A viewer in control clicks its picture 3/5 across and 2/5 down: the press lands on the matching
// pixel of the shared screen, within 2 pixels. `landedAt` and `expectedAt` say where.
void clickLandsOnTheSharedScreen(AppHarness& harness, ClickReader& clicks, QRect picture, QRect shared,
                                 const QString& stepName, QPoint* landedAt = nullptr, QPointF* expectedAt = nullptr)
{
    clicks.press();  // forget earlier presses
    const QPoint at(picture.left() + picture.width() * 3 / 5, picture.top() + picture.height() * 2 / 5);
    const QPointF expected(double(at.x() - picture.left()) / picture.width() * shared.width(),
                           double(at.y() - picture.top()) / picture.height() * shared.height());
    ASSERT_TRUE(harness.click(at));
    std::optional<QPoint> landed;
    ASSERT_TRUE(harness.step(stepName, [&] {
        if (auto press = clicks.press())
            landed = press;
        return landed.has_value();
    })) << harness.report();
    EXPECT_LE(std::abs(landed->x() - expected.x()), 2.0) << landed->x() << " for " << expected.x();
    EXPECT_LE(std::abs(landed->y() - expected.y()), 2.0) << landed->y() << " for " << expected.y();
    if (landedAt)
        *landedAt = *landed;
    if (expectedAt)
        *expectedAt = expected;
}

// The viewer's side of a sharing run against a headless host in the other test host: the list,
// joining, the picture (still and moving), drawing, and control.
TEST(AppAcceptance, TheViewerWatchesDrawsAndControlsAHost)
{
    QString whyNot;
    auto harness = AppHarness::start(&whyNot);
    if (!harness)
        GTEST_SKIP() << "skipped: " << whyNot.toStdString();
    const QRect shared = harness->sharedScreen();

    // Until the host screen is in, the host is the composition root's headless host: it lets
    // every viewer in and grants control to whoever asks.
    NetnsChild host(harness->pair(), 'a', "AppAcceptanceChild.Host",
                    {{"QM_ACCEPTANCE_CHILD", "Host"}, {"QM_ACCEPTANCE_X_DISPLAY", harness->xserver().display()}});
    ASSERT_FALSE(host.waitFor({"host: sharing"}).isEmpty()) << host.transcript().toStdString();

    AppInstance& viewer = harness->launch('b', QStringLiteral("viewer"), {10, 10});
    clickThroughOnboarding(*harness, viewer);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("watchChoice")));
    ASSERT_TRUE(harness->step("the viewer's list shows Studio", [&] {
        return viewer.shows(QStringLiteral("hostRow:Studio"));
    }, 10)) << harness->report();

    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("hostRow:Studio")));
    ASSERT_TRUE(harness->step("the host lets the viewer in and the viewer shows its screen", [&] {
        return shownPicture(viewer, shared.size()).has_value();
    }, 30)) << harness->report() << host.transcript().toStdString();

    // A still shared screen: the viewer's picture is a grab of it, scaled to the picture's size
    // (the toolbar and Leave left out; the pointer is not on the shared screen).
    const QImage still = qm::testing::SyntheticScreen(shared.size(), qm::testing::SyntheticScreen::Motion::still).frame(0);
    const std::uint32_t cover = harness->xserver().showImage(shared.topLeft(), still);
    double quality = 0;
    const bool matches = harness->step("the viewer's picture matches the still shared screen", [&] {
        const auto picture = shownPicture(viewer, shared.size());
        if (!picture)
            return false;
        QImage shown = harness->screenshot(*picture).convertToFormat(QImage::Format_RGB32);
        QImage expected = scaledAsShown(harness->screenshot(shared), viewer, *picture);
        for (const QString& name : {QStringLiteral("toolbar"), QStringLiteral("leaveButton")}) {
            blankOut(shown, *picture, viewer.find(name));
            blankOut(expected, *picture, viewer.find(name));
        }
        quality = qm::testing::psnr(shown, expected);
        return quality >= 30.0;
    }, 30);
    ASSERT_TRUE(matches) << "PSNR " << quality << " dB\n" << harness->report();
    harness->xserver().closeWindow(cover);

    // Moving content: the time stamp the content program paints reads under a second old.
    std::int64_t age = -1;
    ASSERT_TRUE(harness->step("with the content moving, the picture's time stamp is under 1 s old", [&] {
        const auto picture = shownPicture(viewer, shared.size());
        if (!picture)
            return false;
        const QImage shown = harness->screenshot(*picture);
        const auto stamp = qm::testing::TimeStampPattern{}.read(shown, double(picture->width()) / shared.width());
        if (!stamp)
            return false;
        age = qm::testing::stampDifference(qm::testing::monotonicMilliseconds(), *stamp);
        return age >= 0 && age < 1000;
    }, 30)) << "last age " << age << " ms\n" << harness->report();

    // From here the shared screen is one still colour; a window of ours on it reads the clicks.
    auto clicks = std::make_optional<ClickReader>(harness->xserver(), shared, 0x336699);

    // Drawing: the stroke comes back from the host in this viewer's colour (the first slot's).
    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("toolbarButton")));
    ASSERT_TRUE(harness->step("the toolbar opens", [&] { return viewer.shows(QStringLiteral("tool:Draw")); }))
        << harness->report();
    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("tool:Draw")));
    const QRect picture = *shownPicture(viewer, shared.size());
    const QRect strokeArea(picture.left() + picture.width() / 4, picture.top() + picture.height() / 3,
                           picture.width() / 2, picture.height() / 6);
    ASSERT_TRUE(harness->drag(strokeArea.topLeft() + QPoint(0, strokeArea.height() / 2),
                              strokeArea.topRight() + QPoint(0, strokeArea.height() / 2)));
    const QColor slot = MarkBoard::color(0);
    ASSERT_TRUE(harness->step("drawing shows the stroke", [&] {
        return AppHarness::countNear(harness->screenshot(strokeArea), slot.rgb(), 40) > strokeArea.width() / 2;
    })) << harness->report();

    // Control: asked, granted, and a click on the picture lands on the matching pixel.
    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("tool:Ask")));
    ASSERT_TRUE(harness->step("the host grants control", [&] { return viewer.shows(QStringLiteral("tool:Control")); }))
        << harness->report() << host.transcript().toStdString();
    QPoint landed;
    QPointF expected;
    clickLandsOnTheSharedScreen(*harness, *clicks, picture, shared,
                                "a click on the picture lands on the matching pixel of the shared screen", &landed, &expected);
    if (HasFatalFailure())
        return;
    std::printf("viewer: picture %.1f dB, time stamp %lld ms old, click landed at (%d, %d) for (%.1f, %.1f)\n", quality,
                static_cast<long long>(age), landed.x(), landed.y(), expected.x(), expected.y());
    clicks.reset();

    quitWithCtrlQ(*harness, viewer);
}

// The number shown right before `unit` among a widget's texts (a monitor figure's keycap
// precedes its unit), or nothing.
std::optional<double> figureBefore(const QStringList& texts, const QString& unit)
{
    const qsizetype at = texts.indexOf(unit);
    if (at < 1)
        return std::nullopt;
    bool ok = false;
    const double value = texts[at - 1].toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The host's side of a sharing run, with the viewer application in the other test host: letting
// "Tablet" in, its row and tile, identifying its screen, its drawing in the activity strip,
// control from "Ask" to a click that lands, then the monitor's figures and a saved log.
TEST(AppAcceptance, TheHostLetsTabletInIdentifiesItsScreenSeesItDrawGivesItControlAndMonitorsIt)
{
    QString whyNot;
    AppHarness::Options options;
    options.windowsScreen = QSize(2000, 720);  // the host with its monitor, and the viewer beside it
    auto harness = AppHarness::start(&whyNot, options);
    if (!harness)
        GTEST_SKIP() << "skipped: " << whyNot.toStdString();
    const QRect shared = harness->sharedScreen();

    // Frames are recorded only while collected: the monitor's figures count them.
    AppInstance& host = harness->launch('a', QStringLiteral("host"), {10, 10},
                                        {{"QV_NAME", "Studio"}, {"QV_COLLECT_FRAMES", "1"}, {"QV_COLLECT_LOG", "1"}});
    AppInstance& tablet = harness->launch('b', QStringLiteral("tablet"), {1150, 10}, {{"QV_NAME", "Tablet"}});
    clickThroughOnboarding(*harness, {&host, &tablet});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("shareChoice")));
    ASSERT_TRUE(harness->step("the host shares, nobody watching yet", [&] {
        return host.shows(QStringLiteral("status"), QStringLiteral("Nobody watching yet"));
    })) << harness->report();

    // Tablet asks to join; the host allows it.
    ASSERT_TRUE(harness->clickWidget(tablet, QStringLiteral("watchChoice")));
    ASSERT_TRUE(harness->step("Tablet lists Studio", [&] { return tablet.shows(QStringLiteral("hostRow:Studio")); }))
        << harness->report();
    ASSERT_TRUE(harness->clickWidget(tablet, QStringLiteral("hostRow:Studio")));
    ASSERT_TRUE(harness->step("the host asks whether Tablet may watch", [&] {
        const auto prompt = host.find(QStringLiteral("prompt"));
        return prompt && prompt->visible && prompt->texts.contains(QStringLiteral("Tablet wants to watch your screen"));
    })) << harness->report();
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("promptAllow")));

    // The host's column: the status, Tablet's row with its picker on the shared screen, the tile.
    const QString sharedName = QStringLiteral("DUMMY0");  // the dummy outputs report no EDID
    ASSERT_TRUE(harness->step("the host shares to Tablet on the shared screen", [&] {
        return host.shows(QStringLiteral("status"), QStringLiteral("Sharing to 1 person"))
            && host.shows(QStringLiteral("viewerRow"), QStringLiteral("Tablet"))
            && host.shows(QStringLiteral("screenPicker"), sharedName)
            && host.find(QStringLiteral("arrangementMap"))->text.split('\n').contains(sharedName + ": 1 watching");
    })) << harness->report();
    ASSERT_TRUE(harness->step("Tablet shows the shared screen", [&] {
        return shownPicture(tablet, shared.size()).has_value();
    }, 30)) << harness->report();

    // From here the shared screen is one still colour; a window of ours on it reads the clicks.
    constexpr QRgb kStill = 0x336699;
    auto clicks = std::make_optional<ClickReader>(harness->xserver(), shared, kStill);
    ASSERT_TRUE(harness->step("Tablet's picture turns to the still colour", [&] {
        const auto picture = shownPicture(tablet, shared.size());
        return picture && AppHarness::countNear(harness->screenshot(*picture), kStill, 24) > picture->width() * picture->height() / 2;
    }, 30)) << harness->report();

    // Clicking the shared screen's tile flashes the border of Tablet's picture within a second.
    const auto map = host.find(QStringLiteral("arrangementMap"));
    ASSERT_TRUE(map && map->visible);
    const QRect tile = mapTile(*map, {shared, harness->windowsScreen()}, shared);
    ASSERT_TRUE(harness->click(tile.center()));
    constexpr QRgb kIdentifyGreen = 0x6BC78F;
    ASSERT_TRUE(harness->step("Tablet's picture shows the identify border", [&] {
        const auto picture = shownPicture(tablet, shared.size());
        if (!picture)
            return false;
        const QRect leftEdge(picture->left(), picture->top(), 6, picture->height());
        return AppHarness::countNear(harness->screenshot(leftEdge), kIdentifyGreen, 40) > leftEdge.height() * 2;
    }, 1)) << harness->report();
    EXPECT_TRUE(host.shows(QStringLiteral("mapCaption"), sharedName + QStringLiteral(" \u2014 Tablet")));

    // Tablet draws: while its stroke is open the host's strip says so.
    ASSERT_TRUE(harness->clickWidget(tablet, QStringLiteral("toolbarButton")));
    ASSERT_TRUE(harness->step("Tablet's toolbar opens", [&] { return tablet.shows(QStringLiteral("tool:Draw")); }))
        << harness->report();
    ASSERT_TRUE(harness->clickWidget(tablet, QStringLiteral("tool:Draw")));
    const QRect picture = *shownPicture(tablet, shared.size());
    const QPoint strokeFrom(picture.left() + picture.width() / 4, picture.top() + picture.height() / 2);
    bool drawingShown = false;
    ASSERT_TRUE(harness->drag(strokeFrom, strokeFrom + QPoint(picture.width() / 2, 0), 12, [&] {
        drawingShown = harness->step("the host's strip shows Tablet drawing", [&] {
            const auto strip = host.find(QStringLiteral("activityStrip"));
            return strip && strip->visible && strip->text.contains(QStringLiteral("Tablet is drawing on ") + sharedName);
        }, 3);
    }));
    ASSERT_TRUE(drawingShown) << harness->report();

    // Control: Ask on Tablet, the host's prompt names the screen, Give control, a click lands.
    ASSERT_TRUE(harness->clickWidget(tablet, QStringLiteral("tool:Ask")));
    ASSERT_TRUE(harness->step("the host asks whether Tablet may control it", [&] {
        const auto prompt = host.find(QStringLiteral("prompt"));
        return prompt && prompt->visible && prompt->texts.contains(QStringLiteral("Tablet wants to control this computer"))
            && prompt->texts.join('\n').contains(QStringLiteral("scroll on ") + sharedName + QStringLiteral(" as if"));
    })) << harness->report();
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("promptGiveControl")));
    ASSERT_TRUE(harness->step("Tablet is given control", [&] { return tablet.shows(QStringLiteral("tool:Control")); }))
        << harness->report();
    clickLandsOnTheSharedScreen(*harness, *clicks, picture, shared, "Tablet's click lands on the shared screen");
    if (HasFatalFailure())
        return;
    clicks.reset();

    // The monitor: frames going out, and the viewer's reports coming back.
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("monitorToggle")));
    ASSERT_TRUE(harness->step("the monitor shows the frames going out", [&] {
        const auto out = host.find(QStringLiteral("monitorGoingOut"));
        const auto fps = out && out->visible ? figureBefore(out->texts, QStringLiteral("fps")) : std::nullopt;
        return fps && *fps > 0 && out->texts.contains(QStringLiteral("Mbit/s"));
    }, 30)) << harness->report();
    const QRegularExpression delivered(QStringLiteral("^\\d+% delivered over the last few seconds$"));
    ASSERT_TRUE(harness->step("the monitor shows Tablet's delivery", [&] {
        const auto arriving = host.find(QStringLiteral("monitorArriving"));
        if (!arriving || !arriving->visible || !arriving->texts.contains(QStringLiteral("Tablet")))
            return false;
        return std::any_of(arriving->texts.begin(), arriving->texts.end(),
                           [&](const QString& text) { return delivered.match(text).hasMatch(); });
    }, 30)) << harness->report();

    // "Save the log…": the file dialog takes a path, and the transcript lands there.
    const QString saved = host.folder() + QStringLiteral("/home/monitor log.txt");
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("monitorSave")));
    ASSERT_TRUE(harness->step("the save dialog asks for a file", [&] {
        return host.shows(QStringLiteral("fileNameEdit"));
    })) << harness->report();
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("fileNameEdit")));
    ASSERT_TRUE(harness->key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(harness->type(saved));
    ASSERT_TRUE(harness->key(QStringLiteral("Return")));
    QStringList lines;
    ASSERT_TRUE(harness->step("the log is saved with its SCREENS, VIEWERS and LOG", [&] {
        QFile file(saved);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        return lines.contains(QStringLiteral("SCREENS")) && lines.contains(QStringLiteral("VIEWERS"))
               && lines.contains(QStringLiteral("LOG"));
    })) << harness->report();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Quillimarch log"))) << lines.first().toStdString();
    const qsizetype viewers = lines.indexOf(QStringLiteral("VIEWERS"));
    ASSERT_LT(viewers + 1, lines.size());
    EXPECT_TRUE(lines[viewers + 1].trimmed().startsWith(QStringLiteral("Tablet"))) << lines.join('\n').toStdString();

    quitWithCtrlQ(*harness, tablet);
    if (HasFatalFailure())
        return;
    quitWithCtrlQ(*harness, host);
}

TEST(AppAcceptanceChild, Host)
{
    if (qgetenv("QM_ACCEPTANCE_CHILD") != "Host")
        GTEST_SKIP() << "runs as a child of AppAcceptance";
    HeadlessHost host(HeadlessHost::Options{qEnvironmentVariable("QM_ACCEPTANCE_X_DISPLAY"),
                                            std::make_shared<net::AvahiDiscovery>(), QHostAddress(QHostAddress::Any),
                                            QStringLiteral("Studio"), {}, nullptr});
    host.start();
    Broadcast& broadcast = host.broadcast();
    QObject::connect(&broadcast, &Broadcast::controlRequestsChanged, &broadcast, [&broadcast] {
        const QList<PeerId> waiting = broadcast.controlRequests();
        for (const PeerId& peer : waiting)
            broadcast.setControl(peer, true);
    });
    say("host: sharing");
    runUntilTerminated();  // until the parent ends it
    auto stopping = host.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopping.isReady(); }, 30'000));
}

}  // namespace
}  // namespace qm::test
