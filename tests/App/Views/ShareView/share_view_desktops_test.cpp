// Extended desktops and presets on the host screen, driven through its controls row: adding and
// removing a desktop (listed, selected, named on the map; its viewers moved and its marks
// dropped), the Preview button, the Presets menu with the naming prompt (save, rebuild with a
// refused desktop, seats, forget), the trusted-viewers menu, the size labels, the desktop limit
// and the row's two arrangements.

#include "ShareViewHarness.h"

#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/CockpitPalette.h"
#include "App/Views/ShareView/ShareViewDesktops.h"
#include "fixtures/LogLines.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

using namespace qm;
using namespace qm::test;

namespace {

ControlButton* button(ShareView& view, const char* name) { return view.findChild<ControlButton*>(name); }

// Every entry of a button's menu as it reads, section headings included.
QStringList entries(ShareView& view, const char* name)
{
    QStringList texts;
    for (QAction* action : button(view, name)->menu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// The menu entry with this object name or text.
QAction* entry(ShareView& view, const char* name, const QString& nameOrText)
{
    for (QAction* action : button(view, name)->menu()->actions())
        if (!action->isSeparator() && (action->objectName() == nameOrText || action->text() == nameOrText))
            return action;
    return nullptr;
}

// Chooses a menu entry, as a click in the open menu does.
void choose(ShareView& view, const char* name, const QString& nameOrText)
{
    QAction* action = entry(view, name, nameOrText);
    ASSERT_NE(action, nullptr) << nameOrText.toStdString() << " in " << entries(view, name).join(" | ").toStdString();
    ASSERT_TRUE(action->isEnabled()) << nameOrText.toStdString();
    action->trigger();
    spin();
}

std::uint32_t assignment(ShareViewHarness& h, Session& viewer)
{
    return h.broadcast->assignments().value(viewer.me(), 0);
}

// Saves the current setup under `typed` through the menu and the naming prompt.
void saveThroughThePrompt(ShareViewHarness& h, const QString& typed)
{
    ShareView& view = *h.view;
    choose(view, "presetsMenu", "savePreset");
    auto* prompt = view.findChild<PresetNamePrompt*>("presetNamePrompt");
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_TRUE(prompt->field()->text().isEmpty());
    EXPECT_EQ(prompt->field()->placeholderText(), "Standup");
    QTest::keyClicks(prompt->field(), typed);
    EXPECT_EQ(view.state().presetName(), typed);
    prompt->findChild<QPushButton*>("presetSave")->click();
    spin();
    EXPECT_FALSE(view.state().naming());
    EXPECT_FALSE(prompt->isVisible());
}

}  // namespace

// With as many desktops as may exist, the Add menu says so where the sizes were, and no
// permission is blamed; one removed (and gone), the sizes come back.
TEST(ShareViewDesktops, TheDesktopLimitIsSaidAsTheLimit)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    for (int i = 0; i < VirtualDisplaySystem::kMaximum; ++i)
        choose(view, "addDesktop", "size1280x720");
    ASSERT_EQ(view.state().extended().size(), 8u);
    const QString limit = ExtendedDesktops::limitText();
    EXPECT_EQ(entries(view, "addDesktop").value(0), limit);
    EXPECT_EQ(button(view, "addDesktop")->toolTip(), limit);
    for (QAction* action : button(view, "addDesktop")->menu()->actions()) {
        if (action->objectName().startsWith("size")) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }

    // Asked all the same (two additions at once): the limit, with no permission buttons.
    auto ninth = view.addDesktop({1280, 720, {}});
    spin();
    EXPECT_EQ(h.virtualDisplays->made.size(), 8u);
    EXPECT_EQ(view.issue(), limit);
    const auto shown = [&](const char* name) { return view.findChild<QPushButton*>(name)->isVisibleTo(&view); };
    EXPECT_FALSE(shown("privacyButton"));
    EXPECT_FALSE(shown("tryAgainButton"));
    EXPECT_FALSE(shown("reopenButton"));

    choose(view, "removeDesktop", "Extended 8");
    ASSERT_TRUE(waitFor([&] { return view.state().removing().empty(); }));
    EXPECT_NE(entries(view, "addDesktop").value(0), limit);
    EXPECT_TRUE(button(view, "addDesktop")->toolTip().isEmpty());
    choose(view, "addDesktop", "size1280x720");
    EXPECT_EQ(view.state().extended().size(), 8u);
}

TEST(ShareViewDesktops, SizesAreOfferedInPointsOfAHighResolutionDesktop)
{
    struct Case {
        ShareView::Size size;
        const char* id;
        const char* label;
    };
    const Case cases[] = {
        {{2560, 1440, {}}, "2560x1440", "1280 \u00D7 720"},
        {{1171, 2533, {}}, "1171x2533", "585 \u00D7 1266"},
        {{1170, 2532, QStringLiteral("Phone portrait")}, "1170x2532", "Phone portrait \u2014 585 \u00D7 1266"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size.id(), c.id);
        EXPECT_EQ(c.size.label(), QString::fromUtf8(c.label));
    }
    EXPECT_EQ(ShareView::Size::standard().size(), 4u);
    EXPECT_EQ(ShareView::Size::shaped().back().label(), "Tablet portrait \u2014 820 \u00D7 1180");
}

TEST(ShareViewDesktops, AddingFromTheRowListsSelectsAndNamesTheDesktopAndRemovingMovesItsViewers)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    EXPECT_FALSE(button(view, "removeDesktop")->isEnabled());
    EXPECT_FALSE(button(view, "previewDesktop")->isVisibleTo(&view));
    EXPECT_EQ(entries(view, "addDesktop"),
              QStringList({"Desktop size", "640 \u00D7 360", "960 \u00D7 540", "1280 \u00D7 720", "1920 \u00D7 1080",
                           "Shaped for a device", "Phone portrait \u2014 585 \u00D7 1266",
                           "Phone landscape \u2014 1266 \u00D7 585", "Tablet portrait \u2014 820 \u00D7 1180"}));

    choose(view, "addDesktop", "size2560x1440");
    ASSERT_EQ(h.virtualDisplays->made.size(), 1u);
    const std::uint32_t desktop = h.virtualDisplays->made[0].id;
    EXPECT_EQ(h.virtualDisplays->made[0].name, "Quillimarch 1");
    EXPECT_EQ(h.virtualDisplays->made[0].points, QSize(1280, 720));
    ASSERT_EQ(view.state().displays().size(), 3u);
    EXPECT_EQ(view.state().displays()[2].id, desktop);
    EXPECT_EQ(view.state().selection(), desktop);
    EXPECT_EQ(view.state().fallbackId(), desktop);
    EXPECT_EQ(view.mapCaption(), "Extended 1 \u2014 nobody watching");
    EXPECT_TRUE(view.findChild<QWidget*>("arrangementMap")->accessibleDescription().contains("Extended 1: 1280\u00D7720"));
    ASSERT_EQ(h.usageNamed("desktop_added").size(), 1u);
    EXPECT_EQ(h.usageNamed("desktop_added")[0].parameters.value("width").toInt(), 2560);
    EXPECT_TRUE(button(view, "removeDesktop")->isEnabled());
    EXPECT_EQ(entries(view, "removeDesktop"), QStringList({"Extended 1"}));
    EXPECT_TRUE(button(view, "previewDesktop")->isVisibleTo(&view));

    // A viewer who joins now is given the new desktop; one of the main screen stays there.
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return assignment(h, tablet) == desktop; }));
    view.setFallbackBinding(11);
    Session& phone = h.join("Phone");
    ASSERT_TRUE(waitFor([&] { return assignment(h, phone) == 11; }));

    choose(view, "removeDesktop", "Extended 1");
    EXPECT_EQ(h.clearedMarks, std::vector<std::uint32_t>{desktop});
    EXPECT_EQ(h.virtualDisplays->removed, std::vector<std::uint32_t>{desktop});
    EXPECT_TRUE(view.state().extended().empty());
    EXPECT_FALSE(view.state().selection());
    EXPECT_FALSE(button(view, "removeDesktop")->isEnabled());
    EXPECT_FALSE(button(view, "previewDesktop")->isVisibleTo(&view));
    // Its viewer moves to what new viewers see; the other stays; the removal is over.
    EXPECT_TRUE(waitFor([&] { return assignment(h, tablet) == 11 && view.state().removing().empty(); }));
    EXPECT_EQ(assignment(h, phone), 11u);
    EXPECT_EQ(view.state().displays().size(), 2u);
    EXPECT_TRUE(logLines(h.diagnostics).contains(QStringLiteral("screen %1: gone after 0ms").arg(desktop)));
}

TEST(ShareViewDesktops, PreviewOpensOneWindowPerDisplay)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    choose(view, "addDesktop", "size1280x720");
    choose(view, "addDesktop", "size1920x1080");
    const std::uint32_t first = h.virtualDisplays->made[0].id, second = h.virtualDisplays->made[1].id;

    ControlButton* preview = button(view, "previewDesktop");
    EXPECT_EQ(preview->toolTip(), "Float a live view of this screen, pointer included");
    view.state().setSelection(first);
    spin();
    preview->click();
    QWidget* window = h.previews.window(first);
    ASSERT_NE(window, nullptr);
    preview->click();  // raises the same one
    EXPECT_EQ(h.previews.count(), 1u);
    EXPECT_EQ(h.previews.window(first), window);
    view.state().setSelection(second);
    spin();
    preview->click();
    EXPECT_EQ(h.previews.count(), 2u);

    // A real screen has no preview.
    view.state().setSelection(11);
    spin();
    EXPECT_FALSE(preview->isVisibleTo(&view));
    h.previews.closeAll();
}

TEST(ShareViewDesktops, PresetsAreSavedNamedReseatedRebuiltAndForgottenThroughTheMenu)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    EXPECT_EQ(entries(view, "presetsMenu"), QStringList({"Save this setup\u2026"}));
    EXPECT_FALSE(entry(view, "presetsMenu", "savePreset")->isEnabled());

    choose(view, "addDesktop", "size1280x720");
    choose(view, "addDesktop", "size2560x1440");
    const std::uint32_t small = h.virtualDisplays->made[0].id, large = h.virtualDisplays->made[1].id;
    Session& ann = h.join("Ann");
    Session& bob = h.join("Bob");
    view.setScreen(ann.me(), large);
    view.setScreen(bob.me(), small);
    ASSERT_TRUE(waitFor([&] { return assignment(h, ann) == large && assignment(h, bob) == small; }));

    // Cancel saves nothing; an empty name saves nothing.
    choose(view, "presetsMenu", "savePreset");
    view.findChild<QPushButton*>("presetCancel")->click();
    spin();
    EXPECT_FALSE(view.state().naming());
    saveThroughThePrompt(h, "   ");
    EXPECT_TRUE(view.state().presets().isEmpty());

    saveThroughThePrompt(h, "  Standup ");
    ASSERT_EQ(view.state().presets().size(), 1);
    const Preset saved = view.state().presets().front();
    EXPECT_EQ(saved.name, "Standup");
    EXPECT_EQ(saved.desktops, (QList<Preset::Desktop>{{1280, 720, QPointF(1920 + 1512, 0)},
                                                      {2560, 1440, QPointF(1920 + 1512 + 640, 0)}}));
    // Trusted viewers are seated under their tokens.
    EXPECT_EQ(saved.seats, (QMap<QString, int>{{*Trust::tokenForName("Ann"), 1}, {*Trust::tokenForName("Bob"), 0}}));
    EXPECT_EQ(entries(view, "presetsMenu"),
              QStringList({"Set the room up like", "Standup  (2 screens)", "Save this setup\u2026", "Forget", "Standup"}));

    // Rebuilt: the old desktops go, new ones come in their places, and each seated viewer is put
    // back on its own desktop, in the order the viewers are connected.
    choose(view, "presetsMenu", "Standup  (2 screens)");
    ASSERT_EQ(h.virtualDisplays->made.size(), 4u);
    const std::uint32_t small2 = h.virtualDisplays->made[2].id, large2 = h.virtualDisplays->made[3].id;
    EXPECT_EQ(h.virtualDisplays->made[2].name, "Quillimarch 1");
    EXPECT_EQ(h.virtualDisplays->made[3].name, "Quillimarch 2");
    EXPECT_EQ(h.virtualDisplays->removed, (std::vector<std::uint32_t>{small, large}));
    EXPECT_EQ(view.state().extendedIds(), (std::vector<std::uint32_t>{small2, large2}));
    EXPECT_EQ(view.state().selection(), small2);
    EXPECT_EQ(view.state().fallbackId(), small2);
    ASSERT_TRUE(waitFor([&] { return assignment(h, ann) == large2 && assignment(h, bob) == small2; }));
    EXPECT_EQ(h.usageNamed("preset_applied").back().parameters.value("desktops").toInt(), 2);

    // The second desktop is refused this time: one stays, the trouble line names the preset, and
    // only the viewer with a seat on a desktop that was made is moved.
    h.virtualDisplays->refuseCalls = {5};
    choose(view, "presetsMenu", "Standup  (2 screens)");
    ASSERT_EQ(view.state().extended().size(), 1u);
    const std::uint32_t small3 = view.state().extendedIds().front();
    EXPECT_EQ(view.state().problem(), "Could not rebuild all of \u201CStandup\u201D.");
    EXPECT_EQ(view.issue(), "Could not rebuild all of \u201CStandup\u201D.");
    ASSERT_TRUE(waitFor([&] { return assignment(h, bob) == small3; }));
    EXPECT_EQ(assignment(h, ann), large2);
    EXPECT_TRUE(logLines(h.diagnostics).contains("Standup: preset applied: 1 screens"));
    EXPECT_EQ(h.usageNamed("preset_applied").back().parameters.value("desktops").toInt(), 1);

    // Forgetting leaves the desktops and the viewers alone.
    choose(view, "presetsMenu", "Standup");
    EXPECT_TRUE(view.state().presets().isEmpty());
    EXPECT_TRUE(Preset::all().isEmpty());
    EXPECT_EQ(entries(view, "presetsMenu"), QStringList({"Save this setup\u2026"}));
    EXPECT_EQ(view.state().extended().size(), 1u);
    EXPECT_EQ(assignment(h, bob), small3);
}

TEST(ShareViewDesktops, ARebuildReseatsEveryViewerThatSharesASeatsKey)
{
    // Two devices under one name share a key, so the preset holds one seat for both.
    ShareViewHarness h;
    ShareView& view = h.show();
    choose(view, "addDesktop", "size1280x720");
    const std::uint32_t desktop = h.virtualDisplays->made[0].id;
    Session& first = h.join("Cy");
    Session& second = h.join("Cy");
    view.setScreen(first.me(), desktop);
    view.setScreen(second.me(), desktop);
    ASSERT_TRUE(waitFor([&] { return assignment(h, first) == desktop && assignment(h, second) == desktop; }));
    saveThroughThePrompt(h, "Pair");
    ASSERT_EQ(view.state().presets().size(), 1);
    EXPECT_EQ(view.state().presets().front().seats.size(), 1);

    choose(view, "presetsMenu", "Pair  (1 screens)");
    ASSERT_EQ(h.virtualDisplays->made.size(), 2u);
    const std::uint32_t rebuilt = h.virtualDisplays->made[1].id;
    EXPECT_TRUE(waitFor([&] { return assignment(h, first) == rebuilt && assignment(h, second) == rebuilt; }));
}

TEST(ShareViewDesktops, TheMoreMenuListsTrustedViewersAndForgetsThemAll)
{
    ShareViewHarness h;
    Trust::approve(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8(), "bob");
    Trust::approve(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8(), "Ann");
    ShareView& view = h.show();
    ControlButton* more = button(view, "moreMenu");
    EXPECT_EQ(more->toolTip(), "Devices you have already approved skip the prompt");
    EXPECT_EQ(entries(view, "moreMenu"), QStringList({"Trusted (2)", "Admitted without asking", "Ann", "bob", "Forget all"}));

    choose(view, "moreMenu", "forgetTrusted");
    EXPECT_FALSE(QSettings().contains("TrustedDevices"));
    EXPECT_EQ(entries(view, "moreMenu"),
              QStringList({"Trusted (0)", "Nobody yet. The first time someone asks, you decide."}));
}

TEST(ShareViewDesktops, WhatNewViewersSeeMovesToASecondLineWhenTheRowIsTooNarrow)
{
    ShareViewHarness h;
    // Monitors' own names, as long as real ones: the picker is as wide as the longest.
    h.labels = {{11, QStringLiteral("DELL U2720Q"), true}, {12, QStringLiteral("LG HDR 4K"), false}};
    ShareView& view = h.show();
    auto* row = view.findChild<DesktopControls*>("desktopControls");
    ASSERT_NE(row, nullptr);
    auto* picker = view.findChild<QWidget*>("fallbackPicker");
    view.resize(1400, 700);
    spin();
    const QRect add = button(view, "addDesktop")->geometry();
    EXPECT_TRUE(row->oneLine());
    EXPECT_LT(picker->mapTo(row, QPoint()).y(), add.bottom());
    view.resize(640, 700);
    spin();
    EXPECT_FALSE(row->oneLine());
    EXPECT_GT(picker->mapTo(row, QPoint()).y(), button(view, "addDesktop")->geometry().bottom());
    EXPECT_LE(row->width(), view.width());
}

TEST(ShareViewDesktops, TheRowsMenusTakeTheWindowsColoursInEachAppearance)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    followCockpitPalette(view);
    for (const char* name : {"dark", "light"}) {
        SCOPED_TRACE(name);
        test::ScopedAppearance appearance(name);
        const ColorScheme scheme = Appearance::shared().scheme();
        for (const char* menuButton : {"addDesktop", "removeDesktop", "presetsMenu", "moreMenu"}) {
            SCOPED_TRACE(menuButton);
            QMenu* menu = button(view, menuButton)->menu();
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->palette().color(QPalette::Window), Cockpit::canvas.resolve(scheme));
            EXPECT_GT(std::abs(menu->palette().color(QPalette::WindowText).lightness() -
                               menu->palette().color(QPalette::Window).lightness()),
                      80);  // the text stands out from it
        }
    }
}
