/*
 * Keeps at most one "What this needs" window per process and fills it from permission checks.
 * `open` reuses the window held in a guarded pointer or makes one, rebuilds its body from the
 * checks, and then shows, raises and activates it. The window deletes itself when closed, which
 * nulls the pointer, so the next `open` makes a fresh one.
 */
#include "App/Views/ShareView/NeedsWindow.h"

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

QPointer<NeedsWindow>& instance()
{
    // A QPointer becomes null when its window is destroyed, so `current` returns null once the
    // window has closed.
    static QPointer<NeedsWindow> window;
    return window;
}

}  // namespace

NeedsWindow::NeedsWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("needsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("What this needs"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
}

NeedsWindow* NeedsWindow::current() { return instance(); }

NeedsWindow* NeedsWindow::open(const std::vector<permissions::Check>& checks)
{
    QPointer<NeedsWindow>& window = instance();
    if (!window)
        window = new NeedsWindow;
    window->present(checks);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void NeedsWindow::present(const std::vector<permissions::Check>& checks)
{
    checks_ = checks;
    // Drops the previous body and all its labels (nothing on the first call, when it is null), so
    // the window shows only the latest checks instead of stacking them.
    delete body_;
    body_ = new QWidget;
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    for (const permissions::Check& check : checks) {
        auto* item = new QVBoxLayout;
        item->setSpacing(4);
        item->addWidget(new StyledLabel(check.title, textFont(TextStyle::headline), Cockpit::ink));
        // A met check shows "Ready."; an unmet one shows what is missing in the danger colour,
        // then what to do.
        if (check.met) {
            item->addWidget(new StyledLabel(QStringLiteral("Ready."), textFont(TextStyle::callout), Cockpit::inkSoft));
        } else {
            item->addWidget(new StyledLabel(check.missing, textFont(TextStyle::callout), Cockpit::danger));
            item->addWidget(new StyledLabel(check.whatToDo, textFont(TextStyle::callout), Cockpit::ink));
        }
        stack->addLayout(item);
    }
    // Keeps the items at the top when the window is taller than they need.
    stack->addStretch(1);
    layout()->addWidget(body_);
    body_->show();
}

}  // namespace qm
