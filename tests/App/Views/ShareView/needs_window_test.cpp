// "What this needs": the live checks, what is missing and what to do, in one window.

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/Views/ShareView/NeedsWindow.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QStringList texts(QWidget* window)
{
    // Only labels visible within the window count, in the order findChildren returns them.
    QStringList shown;
    for (StyledLabel* label : window->findChildren<StyledLabel*>())
        if (label->isVisibleTo(window))
            shown << label->text();
    return shown;
}

}  // namespace

TEST(NeedsWindow, ShowsEachCheckAndOpensOnce)
{
    // A check has a title, a ready flag, what is missing and what to do; a ready check shows
    // "Ready." in their place.
    const permissions::Check capture{"Screen Recording", false, "This is a Wayland session.", "Choose an X11 session."};
    const permissions::Check clicks{"Accessibility", true, {}, {}};
    NeedsWindow* window = NeedsWindow::open({capture, clicks});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "What this needs");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(texts(window), (QStringList{"Screen Recording", "This is a Wayland session.", "Choose an X11 session.",
                                          "Accessibility", "Ready."}));

    // Opening it again checks again in the same window.
    const permissions::Check fixed{"Screen Recording", true, {}, {}};
    // Opening again returns the same window, and its rows are rebuilt from the new checks.
    EXPECT_EQ(NeedsWindow::open({fixed, clicks}), window);
    // Runs deferred deletions so the replaced rows are gone before the texts are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts(window), (QStringList{"Screen Recording", "Ready.", "Accessibility", "Ready."}));

    window->close();  // deletes itself
    // After the deletion runs, no window is current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(NeedsWindow::current(), nullptr);
}
