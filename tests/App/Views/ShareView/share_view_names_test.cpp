// Names from other devices, stored presets and the X server on the host screen: each hostile
// name is read back from every place it shows (prompts, the control switch's tool tip, menus,
// the viewer's row, the map caption, the picker) as a person would see it.

#include "ShareViewHarness.h"

#include "App/Views/ShareView/ShareViewDesktops.h"
#include "App/Views/ShareView/ShareViewViewers.h"
#include "App/VirtualDisplay/Preset.h"
#include "support/HostileNames.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>

using namespace qm;
using namespace qm::test;

namespace {

// What a label shows: its text as it stands when it is plain text.
void expectPlainLabels(QMessageBox* box)
{
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

// What a menu shows of each entry: "&&" is an "&", a lone "&" marks a shortcut and is not shown,
// and a tab starts the shortcut column.
QStringList shownEntries(QMenu* menu)
{
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        QString visible;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                    visible += text[++i];
                continue;
            }
            visible += text[i];
        }
        shown << visible;
    }
    return shown;
}

QMenu* menuOf(ShareView& view, const char* name) { return view.findChild<ControlButton*>(name)->menu(); }

}  // namespace

TEST(ShareViewNames, HostileNamesShowAsTheirCharactersWhereverTheHostScreenShowsThem)
{
    for (const HostileName& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        ShareViewHarness h;
        h.labels = {{11, name.raw, true}};  // what the X server calls the first display
        Preset::save(Preset{QUuid::createUuid(), name.raw, {{1920, 1080, QPointF(1920, 0)}}, {}});
        ShareView& view = h.show();

        // Asking to watch.
        Session& viewer = h.ask(name.raw);
        ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
        EXPECT_EQ(h.prompt()->text(), name.shown + " wants to watch your screen");
        expectPlainLabels(h.prompt());
        ASSERT_TRUE(h.answer("Allow"));
        ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(viewer.me()) == 11u; }));

        // Asking for control of the display the X server named.
        h.say(viewer, Packet::requestControlMessage());
        ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
        EXPECT_EQ(h.prompt()->text(), name.shown + " wants to control this computer");
        EXPECT_TRUE(h.prompt()->informativeText().startsWith("They will be able to click, drag and scroll on " +
                                                              name.plain + " as if they were sitting here."))
            << h.prompt()->informativeText().toStdString();
        expectPlainLabels(h.prompt());
        ASSERT_TRUE(h.answer("Not now"));

        // The viewer's row and its control switch.
        spin();
        const std::vector<ViewerRow*> rows = view.findChild<PeerList*>()->rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->look().name, name.shown);
        EXPECT_EQ(rows[0]->accessibleName(), name.shown);
        EXPECT_EQ(shownToolTip(rows[0]->controlSwitch()->toolTip()), "Let " + name.shown + " click and type on this screen");
        EXPECT_EQ(rows[0]->picker()->itemText(0), name.plain);

        // The menus: the trusted viewer, the stored preset.
        EXPECT_TRUE(shownEntries(menuOf(view, "moreMenu")).contains(name.shown)) << shownEntries(menuOf(view, "moreMenu")).join('|').toStdString();
        const QStringList presets = shownEntries(menuOf(view, "presetsMenu"));
        EXPECT_TRUE(presets.contains(name.raw + "  (1 screens)")) << presets.join('|').toStdString();
        EXPECT_TRUE(presets.contains(name.raw)) << presets.join('|').toStdString();

        // The map's caption for the display, and the picker of what new viewers see.
        view.state().setSelection(11u);
        spin();
        EXPECT_EQ(view.mapCaption(), name.plain + " \u2014 " + name.shown);
        EXPECT_EQ(view.findChild<QComboBox*>("fallbackPicker")->itemText(0), name.plain);
    }
}
