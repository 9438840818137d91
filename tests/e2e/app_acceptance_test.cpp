// The application as a person meets it, in one walk: two real instances ("Studio" shares, "Tablet"
// watches), one per test host, on one private X server, driven by X input only (see
// fixtures/AppHarness.h). With QM_HARNESS_SHOTS=<folder> the walk also saves the pictures of its
// screens that docs/screenshots/ holds.

#include "fixtures/AppHarness.h"
#include "fixtures/H264TestDecoder.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TimeStampPattern.h"
#include "fixtures/XAtom.h"
#include "support/OneArrangement.h"

#include "App/ArrangementMap/ArrangementMap.h"
#include "App/Marks/MarkBoard.h"
#include "Platform/Video/Fit.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// How the host's arrangement map lays out `displays` (their bounds; the map draws the same for
// any common offset).
ArrangementLayout mapLayout(const WidgetInfo& map, const std::vector<QRect>& displays)
{
    const QSizeF canvas(map.rect.width() - 2 * ArrangementMap::padding, ArrangementMap::canvasHeight);
    return ArrangementLayout::make(displays, canvas);
}

// Where the map draws the tile of `display` among `displays`, on the X screen.
QRect mapTile(const WidgetInfo& map, const std::vector<QRect>& displays, QRect display)
{
    const QPoint inset(ArrangementMap::padding, ArrangementMap::padding);
    return mapLayout(map, displays).tile(display).translated(map.rect.topLeft() + inset).toRect();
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

// The whole walk, in the order a person goes: each phase is one member function of the fixture,
// and the test runs them in turn, stopping at the first that fails.
class AppAcceptance : public ::testing::Test {
public:
    static constexpr QRgb kStill = 0x336699;          // the shared screen's still colour
    static constexpr QRgb kIdentifyGreen = 0x6BC78F;  // the identify border
    static inline const QString kSharedName = QStringLiteral("DUMMY0");   // the dummy outputs report no EDID

protected:
    void SetUp() override
    {
        QString whyNot;
        AppHarness::Options options;
        options.windowsScreen = QSize(2000, 720);  // the host with its monitor, and Tablet beside it
        harness_ = AppHarness::start(&whyNot, options);
        if (!harness_)
            GTEST_SKIP() << "skipped: " << whyNot.toStdString();
        began_ = QDateTime::currentDateTime();
        firstFramebuffer_ = harness_->framebufferSize();
    }

public:
    // Both applications start for the first time: onboarding page by page, then the chooser.
    void firstLaunch()
    {
        // Frames and the log are recorded only while collected: the monitor's figures count them.
        host_ = &harness_->launch('a', QStringLiteral("host"), {10, 10},
                                  {{"QV_COLLECT_FRAMES", "1"}, {"QV_COLLECT_LOG", "1"}});
        tablet_ = &harness_->launch('b', QStringLiteral("tablet"), {1150, 10});
        clickThroughOnboarding(*host_, QStringLiteral("onboarding"));
        if (HasFatalFailure())
            return;
        clickThroughOnboarding(*tablet_);
    }

    // The host names itself "Studio" and shares; the other test host sees it on the network.
    void shareAsStudio()
    {
        nameAs(*host_, QStringLiteral("Studio"));
        if (HasFatalFailure())
            return;
        harness_->shot(*host_, QStringLiteral("chooser"));
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("shareChoice")));
        ASSERT_TRUE(harness_->step("the host shares, nobody watching yet", [&] {
            return host_->shows(QStringLiteral("shareView")) && host_->shows(QStringLiteral("status"), QStringLiteral("Nobody watching yet"));
        })) << harness_->report();
        const QRegularExpression studio(QStringLiteral("^=;[^;]*;[^;]*;Studio;_quillimarch\\._tcp;"),
                                        QRegularExpression::MultilineOption);
        ASSERT_TRUE(harness_->step("avahi-browse in the other host finds Studio", [&] {
            const auto found = harness_->runIn('b', {QStringLiteral("avahi-browse"), QStringLiteral("-rpt"),
                                                     QStringLiteral("_quillimarch._tcp")});
            return found && studio.match(*found).hasMatch();
        })) << harness_->report();
    }

    // The viewer, named "Tablet", lists Studio and asks to join; the host allows it; the host's
    // column shows Tablet on the shared screen and Tablet shows the picture.
    void watchAsTablet()
    {
        nameAs(*tablet_, QStringLiteral("Tablet"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("watchChoice")));
        ASSERT_TRUE(harness_->step("Tablet lists Studio", [&] { return tablet_->shows(QStringLiteral("hostRow:Studio")); }, 10))
            << harness_->report();
        harness_->shot(*tablet_, QStringLiteral("viewer-hosts"));
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("hostRow:Studio")));
        ASSERT_TRUE(harness_->step("the host asks whether Tablet may watch", [&] {
            const auto prompt = host_->find(QStringLiteral("prompt"));
            return prompt && prompt->visible && prompt->texts.contains(QStringLiteral("Tablet wants to watch your screen"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("promptAllow")));
        ASSERT_TRUE(harness_->step("the host shares to Tablet on the shared screen", [&] {
            const auto map = host_->find(QStringLiteral("arrangementMap"));
            return host_->shows(QStringLiteral("status"), QStringLiteral("Sharing to 1 person"))
                && host_->shows(QStringLiteral("viewerRow"), QStringLiteral("Tablet"))
                && host_->shows(QStringLiteral("screenPicker"), kSharedName) && map
                && map->text.split('\n').contains(kSharedName + QStringLiteral(": 1 watching"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->step("Tablet shows the shared screen", [&] { return tabletPicture().has_value(); }, 30))
            << harness_->report();
    }

    // Tablet's picture is the shared screen: a still picture matches it, moving content arrives
    // with a fresh time stamp.
    void pictureMatches()
    {
        const QRect shared = harness_->sharedScreen();
        // The pointer is not on the shared screen; the toolbar and Leave are left out.
        const QImage still = qm::testing::SyntheticScreen(shared.size(), qm::testing::SyntheticScreen::Motion::still).frame(0);
        const std::uint32_t cover = harness_->xserver().showImage(shared.topLeft(), still);
        double quality = 0;
        const bool matches = harness_->step("Tablet's picture matches the still shared screen", [&] {
            const auto picture = tabletPicture();
            if (!picture)
                return false;
            QImage shown = harness_->screenshot(*picture).convertToFormat(QImage::Format_RGB32);
            QImage expected = scaledAsShown(harness_->screenshot(shared), *tablet_, *picture);
            for (const QString& name : {QStringLiteral("toolbar"), QStringLiteral("leaveButton")}) {
                blankOut(shown, *picture, tablet_->find(name));
                blankOut(expected, *picture, tablet_->find(name));
            }
            quality = qm::testing::psnr(shown, expected);
            return quality >= 30.0;
        }, 30);
        harness_->xserver().closeWindow(cover);
        ASSERT_TRUE(matches) << "PSNR " << quality << " dB\n" << harness_->report();
        pictureIsFresh("with the content moving, Tablet's time stamp is under 1 s old");
        if (HasFatalFailure())
            return;
        std::printf("walk: Tablet's picture %.1f dB against the still shared screen\n", quality);
    }

    // Over a still colour, a click on the shared screen's tile flashes the border of Tablet's
    // picture within a second, and the caption names Tablet.
    void identify()
    {
        const QRect shared = harness_->sharedScreen();
        clicks_.emplace(harness_->xserver(), shared, kStill);
        ASSERT_TRUE(harness_->step("Tablet's picture turns to the still colour", [&] {
            const auto picture = tabletPicture();
            return picture && AppHarness::countNear(harness_->screenshot(*picture), kStill, 24) > picture->width() * picture->height() / 2;
        }, 30)) << harness_->report();
        const auto map = host_->find(QStringLiteral("arrangementMap"));
        ASSERT_TRUE(map && map->visible);
        ASSERT_TRUE(harness_->click(mapTile(*map, {shared, harness_->windowsScreen()}, shared).center()));
        ASSERT_TRUE(harness_->step("Tablet's picture shows the identify border", [&] {
            const auto picture = tabletPicture();
            if (!picture)
                return false;
            const QRect leftEdge(picture->left(), picture->top(), 6, picture->height());
            return AppHarness::countNear(harness_->screenshot(leftEdge), kIdentifyGreen, 40) > leftEdge.height() * 2;
        }, 1)) << harness_->report();
        EXPECT_TRUE(host_->shows(QStringLiteral("mapCaption"), kSharedName + QStringLiteral(" \u2014 Tablet")));
        harness_->shot(*host_, QStringLiteral("host-sharing"));
    }

    // Tablet draws: while its stroke is open the host's strip says so; the stroke comes back
    // from the host in the first slot's colour.
    void draw()
    {
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("toolbarButton")));
        ASSERT_TRUE(harness_->step("Tablet's toolbar opens", [&] { return tablet_->shows(QStringLiteral("tool:Draw")); }))
            << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("tool:Draw")));
        const QRect strokeArea = strokeAreaOf(*tabletPicture());
        const QPoint from = strokeArea.topLeft() + QPoint(0, strokeArea.height() / 2);
        bool drawingShown = false;
        ASSERT_TRUE(harness_->drag(from, from + QPoint(strokeArea.width(), 0), 12, [&] {
            drawingShown = harness_->step("the host's strip shows Tablet drawing", [&] {
                const auto strip = host_->find(QStringLiteral("activityStrip"));
                return strip && strip->visible && strip->text.contains(QStringLiteral("Tablet is drawing on ") + kSharedName);
            }, 3);
        }));
        ASSERT_TRUE(drawingShown) << harness_->report();
        const QColor slot = MarkBoard::color(0);
        ASSERT_TRUE(harness_->step("Tablet's picture shows the stroke", [&] {
            return AppHarness::countNear(harness_->screenshot(strokeArea), slot.rgb(), 40) > strokeArea.width() / 2;
        })) << harness_->report();
    }

    // Ask on Tablet; the host's prompt names the screen; "Give control"; Tablet's click lands on
    // the matching pixel of the shared screen.
    void control()
    {
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("tool:Ask")));
        ASSERT_TRUE(harness_->step("the host asks whether Tablet may control it", [&] {
            const auto prompt = host_->find(QStringLiteral("prompt"));
            return prompt && prompt->visible && prompt->texts.contains(QStringLiteral("Tablet wants to control this computer"))
                && prompt->texts.join('\n').contains(QStringLiteral("scroll on ") + kSharedName + QStringLiteral(" as if"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("promptGiveControl")));
        ASSERT_TRUE(harness_->step("Tablet is given control", [&] { return tablet_->shows(QStringLiteral("tool:Control")); }))
            << harness_->report();
        clickLandsOnTheSharedScreen(*tabletPicture(), "Tablet's click lands on the shared screen");
        if (HasFatalFailure())
            return;
        typingLeavesTabletWatching();
    }

    // A Space and an Enter typed into Tablet's window while in control (as into the host's
    // terminal) go nowhere: Tablet still watches, and its next click, which comes after the keys,
    // still lands.
    void typingLeavesTabletWatching()
    {
        ASSERT_TRUE(harness_->step("Tablet's window has the keyboard", [&] {
            return harness_->takesKeys(*tablet_, QStringLiteral("videoView"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->key(QStringLiteral("space")));
        ASSERT_TRUE(harness_->key(QStringLiteral("Return")));
        const std::optional<QRect> picture = tabletPicture();
        ASSERT_TRUE(picture) << "Tablet stopped watching on a Space or an Enter\n" << harness_->report();
        clickLandsOnTheSharedScreen(*picture, "after a Space and an Enter, Tablet's click still lands");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(harness_->step("Tablet still watches, in control", [&] {
            return !chooserShows(*tablet_) && tabletPicture().has_value() && tablet_->shows(QStringLiteral("tool:Control"));
        })) << harness_->report();
    }

    // The host adds an extended desktop and seats Tablet on it: Tablet sees what is drawn there
    // and clicks inside it; the preview floats one window of it; its tile dragged left of the
    // shared screen moves it there; a preset saved, the desktop removed (Tablet back on the
    // shared screen) and the preset applied bring it back where it was, Tablet reseated; removed
    // again, the later phases find the screens as they were.
    void extendedDesktop()
    {
        addDesktopOfSize(QStringLiteral("size2560x1440"));
        if (HasFatalFailure())
            return;
        QRect desktop = *monitorNamed(kDesktopName);
        std::printf("walk: the desktop is %dx%d at (%d, %d)\n", desktop.width(), desktop.height(), desktop.x(), desktop.y());

        seatTabletOnTheDesktop(desktop);
        if (HasFatalFailure())
            return;
        if (!tablet_->shows(QStringLiteral("tool:Control"))) {
            askForControl(kDesktopShort);
            if (HasFatalFailure())
                return;
        }
        clickLandsIn(*shownPicture(*tablet_, desktop.size()), desktop, *desktopWindow_,
                     "Tablet's click lands inside the extended desktop");
        if (HasFatalFailure())
            return;

        drawOnTheDesktop(desktop);
        if (HasFatalFailure())
            return;
        previewTheDesktop(desktop);
        if (HasFatalFailure())
            return;
        desktop = dragLeftOfTheSharedScreen(desktop);
        if (HasFatalFailure())
            return;

        savePreset(QStringLiteral("Standup"));
        if (HasFatalFailure())
            return;
        removeTheDesktop();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("presetsMenu")));
        ASSERT_TRUE(harness_->step("the presets menu lists Standup", [&] { return host_->shows(QStringLiteral("preset:Standup")); }))
            << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("preset:Standup")));
        ASSERT_TRUE(harness_->step("the preset brings the desktop back where it was", [&] {
            return monitorNamed(kDesktopName) == desktop;
        }, 10)) << harness_->report();
        desktopWindow_.emplace(harness_->xserver(), desktop, kDesktopColour);
        seatShows(desktop, kDesktopColour, "the preset seats Tablet on the desktop again");
        if (HasFatalFailure())
            return;
        removeTheDesktop();
        if (HasFatalFailure())
            return;
        // Control went with the desktop: Tablet asks again for the shared screen.
        askForControl(kSharedName);
    }

    // With a desktop right of the screens, the host drags the windows screen's tile to the other
    // side of the shared screen: the X server's monitors follow, the desktop closes up so that no
    // gap is left, every window of the applications stays whole on its monitor, and Tablet's
    // picture still moves. The desktop is removed again.
    void rearrangeDisplays()
    {
        clicks_.reset();  // the content program shows again: its time stamp says whether the picture moves
        addDesktopOfSize(QStringLiteral("size1280x720"));
        if (HasFatalFailure())
            return;
        const QRect shared = harness_->sharedScreen();
        const QRect windows = harness_->windowsScreen();
        const std::vector<AppWindow> before = appWindows();
        ASSERT_GE(before.size(), 2u) << "the applications' windows as X lists them";

        const auto map = host_->find(QStringLiteral("arrangementMap"));
        ASSERT_TRUE(map && map->visible);
        const std::vector<QRect> displays = monitorRects();
        const QRect tile = mapTile(*map, displays, windows);
        const double scale = mapLayout(*map, displays).scale;
        const int leftwards = int(std::lround((shared.left() - windows.width() - windows.left()) * scale));
        ASSERT_TRUE(harness_->drag(tile.center(), tile.center() + QPoint(leftwards, 0), 16));

        ASSERT_TRUE(harness_->step("xrandr lists the windows screen left of the shared screen", [&] {
            const QRect nowShared = harness_->sharedScreen();
            const QRect nowWindows = harness_->windowsScreen();
            return nowWindows.size() == windows.size() && nowShared.size() == shared.size()
                && nowWindows.topLeft() == QPoint(0, 0) && nowShared.topLeft() == QPoint(nowWindows.right() + 1, 0);
        }, 10)) << harness_->report();
        ASSERT_TRUE(harness_->step("xrandr --listmonitors shows no gap: the desktop closed up", [&] {
            return formsOneArrangement(monitorRects());
        }, 10)) << harness_->report() << "\n" << listedMonitors();
        const QPoint shift = harness_->windowsScreen().topLeft() - windows.topLeft();
        std::vector<AppWindow> after;
        ASSERT_TRUE(harness_->step("the applications' windows moved with their screen, whole", [&] {
            after = appWindows();
            if (after.size() != before.size())
                return false;
            for (const AppWindow& window : before) {
                const auto moved = std::find_if(after.begin(), after.end(), [&](const AppWindow& w) { return w.id == window.id; });
                if (moved == after.end() || moved->rect != window.rect.translated(shift) || !onOneMonitor(moved->rect))
                    return false;
            }
            return true;
        }, 10)) << harness_->report() << "\n" << describe(before, after);
        std::printf("walk: the windows screen now at (%d, %d), the shared screen at (%d, %d); %zu windows moved with theirs\n",
                    harness_->windowsScreen().x(), harness_->windowsScreen().y(), harness_->sharedScreen().x(),
                    harness_->sharedScreen().y(), after.size());
        pictureIsFresh("after the rearrangement, Tablet's time stamp is under 1 s old");
        if (HasFatalFailure())
            return;
        const auto redrawn = host_->find(QStringLiteral("arrangementMap"));
        ASSERT_TRUE(redrawn);
        EXPECT_TRUE(redrawn->text.split('\n').contains(kSharedName + QStringLiteral(": 1 watching"))) << redrawn->text.toStdString();
        // Tablet's tools, open over the moving picture (the README's picture of watching).
        if (!tablet_->shows(QStringLiteral("tool:Control"))) {
            ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("toolbarButton")));
        }
        ASSERT_TRUE(harness_->step("Tablet's toolbar is open over the moving picture", [&] {
            return tablet_->shows(QStringLiteral("tool:Control"));
        })) << harness_->report();
        harness_->shot(*tablet_, QStringLiteral("viewer-watching"));

        const std::uint32_t id = test::internAtom(harness_->xserver().display(), kDesktopName.toLatin1().constData());
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("removeDesktop")));
        const QString entry = QStringLiteral("remove%1").arg(id);
        ASSERT_TRUE(harness_->step("the remove menu lists the desktop", [&] { return host_->shows(entry); })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, entry));
        ASSERT_TRUE(harness_->step("xrandr no longer lists the desktop", [&] { return !monitorNamed(kDesktopName); }, 10))
            << harness_->report() << "\n" << listedMonitors();
    }

    // An output plugged in while sharing (xrandr turns DUMMY2 on, right of everything) shows on
    // the host's map. A desktop added right of it, with Tablet seated there. DUMMY2 given a
    // smaller resolution (xrandr shrinks the screen to the outputs): DUMMY2 shows its new mode,
    // the desktop closes up beside it inside the screen, and Tablet's picture of it stays live.
    // DUMMY2 turned off again: its tile goes, the desktop closes up inside the screen (one
    // arrangement, as xrandr lists it), and Tablet's picture of it stays live. No tile is ever
    // named by a number.
    void plugInADisplay()
    {
        const QSize framebuffer = harness_->framebufferSize();
        const auto tiles = [&] {
            const auto map = host_->find(QStringLiteral("arrangementMap"));
            return map && map->visible ? map->text.split('\n', Qt::SkipEmptyParts) : QStringList();
        };
        const auto namedByNumber = [](const QStringList& lines) {
            static const QRegularExpression number(QStringLiteral("^Screen \\d+:"));
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) { return number.match(line).hasMatch(); });
        };
        const auto plugged = [](const QStringList& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QLatin1String("DUMMY2:")); });
        };
        ASSERT_TRUE(harness_->xserver().enableOutput(2, {1024, 768}, {framebuffer.width(), 0}).ok());
        QStringList shown;
        ASSERT_TRUE(harness_->step("the map shows the display plugged in", [&] {
            shown = tiles();
            return plugged(shown);
        }, 10)) << harness_->report() << "\n" << listedMonitors();
        EXPECT_FALSE(namedByNumber(shown)) << shown.join('\n').toStdString();

        addDesktopOfSize(QStringLiteral("size1280x720"));
        if (HasFatalFailure())
            return;
        const QRect desktop = *monitorNamed(kDesktopName);
        seatTabletOnTheDesktop(desktop);
        if (HasFatalFailure())
            return;

        const QSize smaller(800, 600);
        ASSERT_TRUE(harness_->xserver().changeMode(2, smaller).ok());
        QRect beside;
        ASSERT_TRUE(harness_->step("xrandr lists DUMMY2 at its new mode and the desktop beside it inside the screen", [&] {
            const std::optional<QRect> output = monitorNamed(QStringLiteral("DUMMY2"));
            const std::optional<QRect> now = monitorNamed(kDesktopName);
            const QSize screen = harness_->framebufferSize();
            beside = now.value_or(QRect());
            return output && output->size() == smaller && now && now->size() == desktop.size() &&
                   now->right() < screen.width() && now->bottom() < screen.height() && formsOneArrangement(monitorRects());
        }, 10)) << harness_->report() << "\n" << listedMonitors();
        std::printf("walk: with DUMMY2 at %dx%d, the desktop is at (%d, %d)\n", smaller.width(), smaller.height(),
                    beside.x(), beside.y());
        constexpr QRgb kBesideColour = 0x16A085;
        desktopWindow_.emplace(harness_->xserver(), beside, kBesideColour);
        seatShows(beside, kBesideColour, "Tablet's picture of the desktop is live after DUMMY2's resolution changed");
        if (HasFatalFailure())
            return;

        ASSERT_TRUE(harness_->xserver().xrandr({"--output", "DUMMY2", "--off"}).ok());
        ASSERT_TRUE(harness_->step("the map drops the display turned off", [&] {
            shown = tiles();
            return !shown.isEmpty() && !plugged(shown);
        }, 10)) << harness_->report() << "\n" << listedMonitors();
        EXPECT_FALSE(namedByNumber(shown)) << shown.join('\n').toStdString();
        QRect closed;
        ASSERT_TRUE(harness_->step("xrandr lists the desktop closed up inside the screen", [&] {
            const std::optional<QRect> now = monitorNamed(kDesktopName);
            const QSize screen = harness_->framebufferSize();
            closed = now.value_or(QRect());
            return now && now->size() == desktop.size() && now->right() < screen.width() && now->bottom() < screen.height()
                && formsOneArrangement(monitorRects());
        }, 10)) << harness_->report() << "\n" << listedMonitors();
        std::printf("walk: with DUMMY2 off, the desktop is at (%d, %d)\n", closed.x(), closed.y());
        // A new colour where the desktop is now: only a live capture brings it to Tablet.
        constexpr QRgb kMovedColour = 0xC0392B;
        desktopWindow_.emplace(harness_->xserver(), closed, kMovedColour);
        seatShows(closed, kMovedColour, "Tablet's picture of the desktop is live after DUMMY2 went");
        if (HasFatalFailure())
            return;
        removeTheWatchedDesktop();
        if (HasFatalFailure())
            return;
        if (harness_->framebufferSize() != framebuffer) {
            ASSERT_TRUE(harness_->xserver().setFramebufferSize(framebuffer).ok());
        }
        pictureIsFresh("with the display gone, Tablet's time stamp is under 1 s old");
    }

    // "Monitor" shows the frames going out and Tablet's delivery; "Save the log…" writes the
    // transcript where the file dialog says.
    void monitorAndSavedLog()
    {
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("monitorToggle")));
        ASSERT_TRUE(harness_->step("the monitor shows the frames going out", [&] {
            const auto out = host_->find(QStringLiteral("monitorGoingOut"));
            const auto fps = out && out->visible ? figureBefore(out->texts, QStringLiteral("fps")) : std::nullopt;
            return fps && *fps > 0 && out->texts.contains(QStringLiteral("Mbit/s"));
        }, 30)) << harness_->report();
        const QRegularExpression delivered(QStringLiteral("^\\d+% delivered over the last few seconds$"));
        ASSERT_TRUE(harness_->step("the monitor shows Tablet's delivery", [&] {
            const auto arriving = host_->find(QStringLiteral("monitorArriving"));
            if (!arriving || !arriving->visible || !arriving->texts.contains(QStringLiteral("Tablet")))
                return false;
            return std::any_of(arriving->texts.begin(), arriving->texts.end(),
                               [&](const QString& text) { return delivered.match(text).hasMatch(); });
        }, 30)) << harness_->report();
        harness_->shot(*host_, QStringLiteral("monitor"));

        savedLog_ = host_->folder() + QStringLiteral("/home/monitor log.txt");
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("monitorSave")));
        ASSERT_TRUE(harness_->step("the save dialog asks for a file", [&] { return host_->shows(QStringLiteral("fileNameEdit")); }))
            << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("fileNameEdit")));
        ASSERT_TRUE(harness_->step("the file name field has the keyboard", [&] {
            return harness_->takesKeys(*host_, QStringLiteral("fileNameEdit"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(harness_->type(savedLog_));
        ASSERT_TRUE(harness_->key(QStringLiteral("Return")));
        QStringList lines;
        ASSERT_TRUE(harness_->step("the log is saved with its SCREENS, VIEWERS and LOG", [&] {
            QFile file(savedLog_);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            return lines.contains(QStringLiteral("SCREENS")) && lines.contains(QStringLiteral("VIEWERS"))
                && lines.contains(QStringLiteral("LOG"));
        })) << harness_->report();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Quillimarch log"))) << lines.first().toStdString();
        const qsizetype viewers = lines.indexOf(QStringLiteral("VIEWERS"));
        ASSERT_LT(viewers + 1, lines.size());
        EXPECT_TRUE(lines[viewers + 1].trimmed().startsWith(QStringLiteral("Tablet"))) << lines.join('\n').toStdString();
        // No viewer is said to have got more frames than were sent to it.
        const QRegularExpression counts(QStringLiteral("  sent (\\d+)  got (\\d+)  "));
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = counts.match(line);
            if (m.hasMatch()) {
                EXPECT_LE(m.captured(2).toLongLong(), m.captured(1).toLongLong()) << line.toStdString();
            }
        }
    }

    // Tablet leaves, the host presses "Done", Ctrl+Q ends both; nothing of theirs is left.
    void leaveDoneAndQuit()
    {
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("leaveButton")));
        ASSERT_TRUE(harness_->step("Tablet is back at the chooser", [&] { return chooserShows(*tablet_); }))
            << harness_->report();
        ASSERT_TRUE(harness_->step("the host sees Tablet go", [&] {
            return host_->shows(QStringLiteral("status"), QStringLiteral("Nobody watching yet"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("doneButton")));
        ASSERT_TRUE(harness_->step("\"Done\" brings the host back to the chooser", [&] { return chooserShows(*host_); }))
            << harness_->report();
        quitWithCtrlQ(*tablet_);
        if (HasFatalFailure())
            return;
        quitWithCtrlQ(*host_);
        if (HasFatalFailure())
            return;

        EXPECT_TRUE(desktopsOfOurs().isEmpty()) << desktopsOfOurs().join(' ').toStdString();
        EXPECT_EQ(harness_->framebufferSize(), firstFramebuffer_);
        const QStringList outside = harness_->filesWrittenOutside(began_);
        EXPECT_TRUE(outside.isEmpty()) << "written outside the instances' folders:\n" << outside.join('\n').toStdString();
        for (const AppInstance* app : {host_, tablet_}) {
            const QStringList leftovers = AppHarness::leftoverSaveFiles(*app);
            EXPECT_TRUE(leftovers.isEmpty()) << app->label().toStdString() << " kept:\n" << leftovers.join('\n').toStdString();
        }
        EXPECT_TRUE(QFile::exists(savedLog_));
    }

    // Both start again: no onboarding, the names kept; the host shares, and Tablet, whose device
    // key the keyring kept, is let in without a prompt.
    void comeBack()
    {
        harness_->relaunch(*host_);
        harness_->relaunch(*tablet_);
        for (const auto& named : {std::pair{host_, QStringLiteral("Studio")}, std::pair{tablet_, QStringLiteral("Tablet")}})
            ASSERT_TRUE(harness_->step(named.first->label() + " starts at the chooser with its name", [&] {
                return chooserShows(*named.first) && named.first->shows(QStringLiteral("nameField"), named.second);
            }, 30)) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("shareChoice")));
        ASSERT_TRUE(harness_->step("the host shares again", [&] {
            return host_->shows(QStringLiteral("status"), QStringLiteral("Nobody watching yet"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("watchChoice")));
        ASSERT_TRUE(harness_->step("Tablet lists Studio again", [&] { return tablet_->shows(QStringLiteral("hostRow:Studio")); }))
            << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("hostRow:Studio")));
        bool prompted = false;
        ASSERT_TRUE(harness_->step("the host lets Tablet in at once", [&] {
            prompted = prompted || host_->shows(QStringLiteral("prompt"));
            return tabletPicture().has_value() && host_->shows(QStringLiteral("status"), QStringLiteral("Sharing to 1 person"));
        }, 30)) << harness_->report();
        EXPECT_FALSE(prompted) << "the host asked again whether Tablet may watch";
        quitWithCtrlQ(*tablet_);
        if (HasFatalFailure())
            return;
        crashWithADesktop();
    }

    // The host adds a desktop and is killed outright: the desktop goes with it, within 2 s.
    void crashWithADesktop()
    {
        addDesktopOfSize(QStringLiteral("size2560x1440"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(harness_->killApplication(*host_));
        ASSERT_TRUE(harness_->step("kill -9 of the host leaves no desktop of ours", [&] {
            return desktopsOfOurs().isEmpty() && harness_->framebufferSize() == firstFramebuffer_;
        }, 2)) << harness_->report() << "\n" << listedMonitors();
    }

private:
    static inline const QString kDesktopName = QStringLiteral("Quillimarch 1");
    static inline const QString kDesktopShort = QStringLiteral("Extended 1");
    static constexpr QRgb kDesktopColour = 0x2EA043;

    std::optional<QRect> monitorNamed(const QString& name) const
    {
        for (const AppHarness::Monitor& monitor : harness_->monitors())
            if (monitor.name == name)
                return monitor.rect;
        return std::nullopt;
    }

    // The monitors named as our desktops are ("Quillimarch …").
    QStringList desktopsOfOurs() const
    {
        QStringList names;
        for (const AppHarness::Monitor& monitor : harness_->monitors())
            if (monitor.name.startsWith(QLatin1String("Quillimarch")))
                names << monitor.name;
        return names;
    }

    std::string listedMonitors() const
    {
        QStringList lines;
        for (const AppHarness::Monitor& m : harness_->monitors())
            lines << QStringLiteral("%1 %2x%3+%4+%5").arg(m.name).arg(m.rect.width()).arg(m.rect.height()).arg(m.rect.x()).arg(m.rect.y());
        return lines.join('\n').toStdString();
    }

    std::vector<QRect> monitorRects() const
    {
        std::vector<QRect> rects;
        for (const AppHarness::Monitor& monitor : harness_->monitors())
            rects.push_back(monitor.rect);
        return rects;
    }

    // "Add extended desktop", then the size `entry` in its menu: RandR lists the desktop and the
    // map shows its tile.
    void addDesktopOfSize(const QString& entry)
    {
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("addDesktop")));
        ASSERT_TRUE(harness_->step("the desktop sizes are offered", [&] { return host_->shows(entry); })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, entry));
        ASSERT_TRUE(harness_->step("xrandr lists the desktop and the map shows it", [&] {
            const auto map = host_->find(QStringLiteral("arrangementMap"));
            if (!monitorNamed(kDesktopName) || !map)
                return false;
            const QStringList tiles = map->text.split('\n');
            return std::any_of(tiles.begin(), tiles.end(), [](const QString& t) { return t.startsWith(kDesktopShort + ':'); });
        }, 10)) << harness_->report();
    }

    // Tablet's row picker on the host chooses the desktop, which shows a still colour: Tablet's
    // picture turns that colour.
    void seatTabletOnTheDesktop(QRect desktop)
    {
        desktopWindow_.emplace(harness_->xserver(), desktop, kDesktopColour);
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("screenPicker")));
        // The picker's list is open: its entries are found by typing, as a person may.
        ASSERT_TRUE(harness_->step("the picker's list is open", [&] {
            return harness_->takesKeys(*host_, QStringLiteral("screenPicker"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->type(kDesktopShort));
        ASSERT_TRUE(harness_->key(QStringLiteral("Return")));
        seatShows(desktop, kDesktopColour, "Tablet is seated on the desktop and sees it");
    }

    // Tablet's row reads the desktop and Tablet's picture shows `rgb` (drawn there) over most of
    // its middle.
    void seatShows(QRect desktop, QRgb rgb, const char* stepName)
    {
        ASSERT_TRUE(harness_->step(stepName, [&] {
            if (!host_->shows(QStringLiteral("screenPicker"), kDesktopShort))
                return false;
            const auto picture = shownPicture(*tablet_, desktop.size());
            if (!picture)
                return false;
            const QRect middle = picture->adjusted(picture->width() / 4, picture->height() / 4, -picture->width() / 4,
                                                   -picture->height() / 4);
            return AppHarness::countNear(harness_->screenshot(middle), rgb, 24) > middle.width() * middle.height() / 2;
        }, 20)) << harness_->report();
    }

    // Ask on Tablet; the host's prompt names `screen`; "Give control".
    void askForControl(const QString& screen)
    {
        if (!tablet_->shows(QStringLiteral("tool:Ask"))) {
            ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("toolbarButton")));
        }
        ASSERT_TRUE(harness_->step("Tablet offers Ask", [&] { return tablet_->shows(QStringLiteral("tool:Ask")); })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("tool:Ask")));
        ASSERT_TRUE(harness_->step("the host asks whether Tablet may control " + screen, [&] {
            const auto prompt = host_->find(QStringLiteral("prompt"));
            return prompt && prompt->visible && prompt->texts.join('\n').contains(QStringLiteral("scroll on ") + screen);
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("promptGiveControl")));
        ASSERT_TRUE(harness_->step("Tablet is given control", [&] { return tablet_->shows(QStringLiteral("tool:Control")); }))
            << harness_->report();
    }

    // The desktop's tile selected on the map, "Preview" floats one window showing it; a second
    // press raises that window, still one. The window is then closed as a window manager would.
    void previewTheDesktop(QRect desktop)
    {
        const auto map = host_->find(QStringLiteral("arrangementMap"));
        ASSERT_TRUE(map && map->visible);
        ASSERT_TRUE(harness_->click(mapTile(*map, monitorRects(), desktop).center()));
        ASSERT_TRUE(harness_->step("Preview is offered for the selected desktop", [&] {
            return host_->shows(QStringLiteral("previewDesktop"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("previewDesktop")));
        ASSERT_TRUE(harness_->step("one preview window shows the desktop", [&] {
            const auto preview = host_->find(QStringLiteral("displayPreview"));
            if (!preview || !preview->visible || previewWindows().size() != 1)
                return false;
            const QImage shown = harness_->screenshot(preview->rect);
            return AppHarness::countNear(shown, kDesktopColour, 24) > shown.width() * shown.height() / 3
                && AppHarness::countNear(shown, MarkBoard::color(0).rgb(), 40) > shown.width() / 4;
        })) << harness_->report();
        const QStringList first = previewWindows();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("previewDesktop")));
        ASSERT_TRUE(harness_->step("a second press keeps the one preview window", [&] {
            return previewWindows() == first && host_->shows(QStringLiteral("displayPreview"));
        })) << harness_->report();
        closeWindow(first.first());
        ASSERT_TRUE(harness_->step("the preview window closes", [&] { return previewWindows().isEmpty(); }))
            << harness_->report();
    }

    // Where Tablet's strokes go across its picture: the middle half, a third of the way down.
    static QRect strokeAreaOf(QRect picture)
    {
        return QRect(picture.left() + picture.width() / 4, picture.top() + picture.height() / 3, picture.width() / 2,
                     picture.height() / 6);
    }

    // Tablet draws a line across its picture of the desktop and sees it come back.
    void drawOnTheDesktop(QRect desktop)
    {
        ASSERT_TRUE(harness_->clickWidget(*tablet_, QStringLiteral("tool:Draw")));
        const QRect strokeArea = strokeAreaOf(*shownPicture(*tablet_, desktop.size()));
        const QPoint from = strokeArea.topLeft() + QPoint(0, strokeArea.height() / 2);
        ASSERT_TRUE(harness_->drag(from, from + QPoint(strokeArea.width(), 0), 12));
        ASSERT_TRUE(harness_->step("Tablet's picture of the desktop shows its stroke", [&] {
            return AppHarness::countNear(harness_->screenshot(strokeArea), MarkBoard::color(0).rgb(), 40)
                > strokeArea.width() / 2;
        })) << harness_->report();
    }

    // The visible preview windows, by X window id.
    QStringList previewWindows() const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Extended screen$")})
            .value_or(QString())
            .split('\n', Qt::SkipEmptyParts);
    }

    // What a window manager's close button sends: WM_DELETE_WINDOW (the test server runs none).
    void closeWindow(const QString& id) const
    {
        const QString display = harness_->xserver().display();
        xcb_connection_t* client = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id.toUInt();
        message.type = test::internAtom(display, "WM_PROTOCOLS");
        message.data.data32[0] = test::internAtom(display, "WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(client, false, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        std::free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        xcb_disconnect(client);
    }

    // Drags the desktop's tile to the left of the shared screen: xrandr shows it there, and the
    // applications' windows stay whole on their monitors. Gives where the desktop is now.
    QRect dragLeftOfTheSharedScreen(QRect desktop)
    {
        const QRect shared = harness_->sharedScreen();
        const auto map = host_->find(QStringLiteral("arrangementMap"));
        EXPECT_TRUE(map && map->visible);
        if (!map)
            return desktop;
        const std::vector<QRect> displays = monitorRects();
        const QRect tile = mapTile(*map, displays, desktop);
        const double scale = mapLayout(*map, displays).scale;
        const int leftwards = int(std::lround((shared.left() - desktop.width() - desktop.left()) * scale));
        desktopWindow_.reset();  // the colour stays where the desktop was; nothing of ours to move
        EXPECT_TRUE(harness_->drag(tile.center(), tile.center() + QPoint(leftwards, 0), 16));
        QRect moved;
        EXPECT_TRUE(harness_->step("xrandr lists the desktop left of the shared screen", [&] {
            const auto now = monitorNamed(kDesktopName);
            const QRect nowShared = harness_->sharedScreen();
            if (!now)
                return false;
            moved = *now;
            return now->size() == desktop.size() && now->right() + 1 == nowShared.left() && now->top() == nowShared.top();
        }, 10)) << harness_->report();
        std::vector<AppWindow> windows;
        EXPECT_TRUE(harness_->step("the applications' windows stay whole", [&] {
            windows = appWindows();
            return !windows.empty() && std::all_of(windows.begin(), windows.end(), [&](const AppWindow& w) { return onOneMonitor(w.rect); });
        }, 10)) << harness_->report() << "\n" << describe(windows, windows);
        std::printf("walk: the desktop now at (%d, %d), the shared screen at (%d, %d)\n", moved.x(), moved.y(),
                    harness_->sharedScreen().x(), harness_->sharedScreen().y());
        return moved;
    }

    // Presets → "Save this setup…" → a name typed into the prompt → Save.
    void savePreset(const QString& name)
    {
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("presetsMenu")));
        ASSERT_TRUE(harness_->step("the presets menu offers to save", [&] {
            const auto entry = host_->find(QStringLiteral("savePreset"));
            return entry && entry->visible && entry->enabled;
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("savePreset")));
        ASSERT_TRUE(harness_->step("the prompt asks for the setup's name", [&] {
            return harness_->takesKeys(*host_, QStringLiteral("presetNameField"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->type(name));
        ASSERT_TRUE(harness_->step("the name is typed", [&] { return host_->shows(QStringLiteral("presetNameField"), name); }))
            << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("presetSave")));
        ASSERT_TRUE(harness_->step("the prompt closes", [&] { return !host_->shows(QStringLiteral("presetNamePrompt")); }))
            << harness_->report();
    }

    // Remove → the desktop's entry: RandR lists it no more, and Tablet is back on the shared
    // screen, seeing its still colour.
    void removeTheDesktop()
    {
        removeTheWatchedDesktop();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(harness_->step("Tablet sees the shared screen again", [&] {
            const auto picture = tabletPicture();
            if (!picture)
                return false;
            const QRect middle = picture->adjusted(picture->width() / 4, picture->height() / 4, -picture->width() / 4,
                                                   -picture->height() / 4);
            return AppHarness::countNear(harness_->screenshot(middle), kStill, 24) > middle.width() * middle.height() / 2;
        })) << harness_->report();
    }

    // Remove → the desktop's entry, which Tablet watches: RandR lists it no more, and Tablet is
    // back on the shared screen.
    void removeTheWatchedDesktop()
    {
        desktopWindow_.reset();
        const std::uint32_t id = test::internAtom(harness_->xserver().display(), kDesktopName.toLatin1().constData());
        ASSERT_NE(id, 0u);
        const QString entry = QStringLiteral("remove%1").arg(id);
        ASSERT_TRUE(harness_->clickWidget(*host_, QStringLiteral("removeDesktop")));
        ASSERT_TRUE(harness_->step("the remove menu lists the desktop", [&] { return host_->shows(entry); })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(*host_, entry));
        ASSERT_TRUE(harness_->step("Tablet is back on the shared screen", [&] {
            return host_->shows(QStringLiteral("screenPicker"), kSharedName);
        }, 10)) << harness_->report();
        ASSERT_TRUE(harness_->step("xrandr no longer lists the desktop", [&] { return !monitorNamed(kDesktopName); }, 10))
            << harness_->report() << "\n" << listedMonitors();
    }

    // A top-level window of the applications, as the X server has it.
    struct AppWindow {
        QString id;
        QRect rect;
    };

    // Goes through the five pages with Continue, then "Got it", checking each page as it comes;
    // the first page is saved as a picture under the name given.
    void clickThroughOnboarding(const AppInstance& app, const QString& firstPageShot = {})
    {
        const QString who = app.label();
        ASSERT_TRUE(harness_->step(who + " shows the onboarding's first page", [&] {
            return app.shows(QStringLiteral("onboarding")) && app.shows(QStringLiteral("pageHeading"), kPageHeadings[0])
                && app.shows(QStringLiteral("onboardingContinue"), QStringLiteral("Continue"));
        })) << harness_->report();
        if (!firstPageShot.isEmpty())
            harness_->shot(app, firstPageShot);
        for (int page = 1; page < kPageHeadings.size(); ++page) {
            ASSERT_TRUE(harness_->clickWidget(app, QStringLiteral("onboardingContinue")));
            ASSERT_TRUE(harness_->step(who + " shows onboarding page " + QString::number(page + 1), [&] {
                return app.shows(QStringLiteral("pageHeading"), kPageHeadings[page]);
            })) << harness_->report();
        }
        ASSERT_TRUE(harness_->step(who + " offers \"Got it\" on the last page", [&] {
            return app.shows(QStringLiteral("onboardingContinue"), QStringLiteral("Got it"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->clickWidget(app, QStringLiteral("onboardingContinue")));
        ASSERT_TRUE(harness_->step(who + " shows the chooser", [&] { return chooserShows(app); })) << harness_->report();
        // What the X server shows there: the share choice's symbol in the accent.
        ASSERT_TRUE(harness_->step(who + "'s chooser is on the screen", [&] {
            const auto choice = app.find(QStringLiteral("shareChoice"));
            return choice && choice->visible && AppHarness::countNear(harness_->screenshot(choice->rect), kAccentLight, 40) > 40;
        })) << harness_->report();
    }

    // The chooser's name field gets `name`: a click, Ctrl+A, typing.
    void nameAs(const AppInstance& app, const QString& name)
    {
        ASSERT_TRUE(harness_->clickWidget(app, QStringLiteral("nameField")));
        ASSERT_TRUE(harness_->step(app.label() + "'s name field has the keyboard", [&] {
            return harness_->takesKeys(app, QStringLiteral("nameField"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(harness_->type(name));
        ASSERT_TRUE(harness_->step(app.label() + "'s name field reads " + name, [&] {
            return app.shows(QStringLiteral("nameField"), name);
        })) << harness_->report();
    }

    // Quits with Ctrl+Q in the instance's window; the instance and everything it started end.
    void quitWithCtrlQ(AppInstance& app)
    {
        const QString who = app.label();
        // A click on the backdrop gives the window the keyboard, as a person would.
        const auto stage = app.find(QStringLiteral("stage"));
        ASSERT_TRUE(stage && stage->visible) << who.toStdString();
        ASSERT_TRUE(harness_->click(stage->rect.topLeft() + QPoint(12, 12)));
        ASSERT_TRUE(harness_->step(who + "'s window has the keyboard", [&] {
            return harness_->takesKeys(app, QStringLiteral("stage"));
        })) << harness_->report();
        ASSERT_TRUE(harness_->key(QStringLiteral("ctrl+q")));
        ASSERT_TRUE(harness_->step(who + " quits on Ctrl+Q", [&] { return !app.isRunning(); })) << harness_->report();
        EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
        ASSERT_TRUE(harness_->step(who + " leaves no process behind", [&] { return harness_->processesIn(app.host()).empty(); }))
            << harness_->report();
    }

    std::optional<QRect> tabletPicture() const { return shownPicture(*tablet_, harness_->sharedScreen().size()); }

    // The time stamp the content program paints reads under a second old in Tablet's picture.
    void pictureIsFresh(const QString& stepName)
    {
        const QSize shared = harness_->sharedScreen().size();
        std::int64_t age = -1;
        ASSERT_TRUE(harness_->step(stepName, [&] {
            const auto picture = tabletPicture();
            if (!picture)
                return false;
            const auto stamp = qm::testing::TimeStampPattern{}.read(harness_->screenshot(*picture), double(picture->width()) / shared.width());
            if (!stamp)
                return false;
            age = qm::testing::stampDifference(qm::testing::monotonicMilliseconds(), *stamp);
            return age >= 0 && age < 1000;
        }, 30)) << "last age " << age << " ms\n" << harness_->report();
    }

    // Tablet, in control, clicks its picture 3/5 across and 2/5 down: the press lands on the
    // matching pixel of the shared screen, within 2 pixels.
    void clickLandsOnTheSharedScreen(QRect picture, const QString& stepName)
    {
        clickLandsIn(picture, harness_->sharedScreen(), *clicks_, stepName);
    }

    // Tablet, in control, clicks its picture (showing `shared`) 3/5 across and 2/5 down: the
    // press lands on the matching pixel, within 2 pixels, in the window `reader`.
    void clickLandsIn(QRect picture, QRect shared, ClickReader& reader, const QString& stepName)
    {
        reader.press();  // forget earlier presses
        const QPoint at(picture.left() + picture.width() * 3 / 5, picture.top() + picture.height() * 2 / 5);
        const QPointF expected(shared.left() + double(at.x() - picture.left()) / picture.width() * shared.width(),
                               shared.top() + double(at.y() - picture.top()) / picture.height() * shared.height());
        harness_->clickAtOnce(at);
        std::optional<QPoint> landed;
        ASSERT_TRUE(harness_->step(stepName, [&] {
            if (auto press = reader.press())
                landed = press;
            return landed.has_value();
        })) << harness_->report();
        EXPECT_LE(std::abs(landed->x() - expected.x()), 2.0) << landed->x() << " for " << expected.x();
        EXPECT_LE(std::abs(landed->y() - expected.y()), 2.0) << landed->y() << " for " << expected.y();
        std::printf("walk: Tablet's click landed at (%d, %d) for (%.1f, %.1f)\n", landed->x(), landed->y(), expected.x(), expected.y());
    }

    // The visible windows of the applications (WM_CLASS instance "quillimarch", the program's
    // name), as xdotool reads them from the X server.
    std::vector<AppWindow> appWindows() const
    {
        std::vector<AppWindow> windows;
        const auto ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                  QStringLiteral("^quillimarch$")});
        static const QRegularExpression position(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
        static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        for (const QString& id : ids.value_or(QString()).split('\n', Qt::SkipEmptyParts)) {
            const auto shown = xdotool({QStringLiteral("getwindowgeometry"), id});
            const auto at = position.match(shown.value_or(QString()));
            const auto size = geometry.match(shown.value_or(QString()));
            if (at.hasMatch() && size.hasMatch())
                windows.push_back({id, QRect(at.captured(1).toInt(), at.captured(2).toInt(), size.captured(1).toInt(),
                                             size.captured(2).toInt())});
        }
        return windows;
    }

    std::optional<QString> xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(harness_->xserver().clientEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10'000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    bool onOneMonitor(QRect window) const
    {
        const auto monitors = harness_->monitors();
        return std::any_of(monitors.begin(), monitors.end(), [&](const AppHarness::Monitor& m) { return m.rect.contains(window); });
    }

    static std::string describe(const std::vector<AppWindow>& before, const std::vector<AppWindow>& after)
    {
        QStringList lines;
        for (const auto* list : {&before, &after}) {
            lines << (list == &before ? QStringLiteral("before:") : QStringLiteral("after:"));
            for (const AppWindow& window : *list)
                lines << QStringLiteral("  %1 at %2,%3 %4x%5")
                             .arg(window.id)
                             .arg(window.rect.x())
                             .arg(window.rect.y())
                             .arg(window.rect.width())
                             .arg(window.rect.height());
        }
        return lines.join('\n').toStdString();
    }

    std::unique_ptr<AppHarness> harness_;
    AppInstance* host_ = nullptr;
    AppInstance* tablet_ = nullptr;
    std::optional<ClickReader> clicks_;  // a still colour over the shared screen that reads the clicks
    std::optional<ClickReader> desktopWindow_;  // a still colour over the extended desktop
    QDateTime began_;
    QSize firstFramebuffer_;
    QString savedLog_;
};

TEST_F(AppAcceptance, TheWholeWalkFromFirstLaunchToComingBack)
{
    using Phase = void (AppAcceptance::*)();
    for (const Phase phase : {&AppAcceptance::firstLaunch, &AppAcceptance::shareAsStudio, &AppAcceptance::watchAsTablet,
                              &AppAcceptance::pictureMatches, &AppAcceptance::identify, &AppAcceptance::draw,
                              &AppAcceptance::control, &AppAcceptance::extendedDesktop, &AppAcceptance::rearrangeDisplays,
                              &AppAcceptance::plugInADisplay, &AppAcceptance::monitorAndSavedLog, &AppAcceptance::leaveDoneAndQuit, &AppAcceptance::comeBack}) {
        (this->*phase)();
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
}  // namespace qm::test
