#include "App/QuillimarchApp/MainWindow.h"

#include "App/DesignSystem/Theme/CockpitPalette.h"
#include "App/Views/ContentView/ContentView.h"
#include "App/Views/SettingsView.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace qm {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), content_(new ContentView)
{
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(content_);
    // Stock widgets in this window (pickers, menus, scroll bars) take the tokens' colours; the
    // settings and preview windows keep the platform's.
    followCockpitPalette(*this);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("Quillimarch"));
    menu->setObjectName(QStringLiteral("applicationMenu"));
    menu->setAttribute(Qt::WA_WindowPropagation);  // a pop-up is a window of its own: it takes this window's palette only when told to
    QAction* settings = menu->addAction(QStringLiteral("Settings\u2026"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    settings->setShortcutContext(Qt::ApplicationShortcut);
    connect(settings, &QAction::triggered, this, [this] { showSettings(); });
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);

    resize(defaultContentSize.width(), defaultContentSize.height() + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() { delete settings_.data(); }

SettingsView* MainWindow::showSettings()
{
    if (!settings_) {
        // The settings window gets no name binding: it has no "You" section.
        settings_ = new SettingsView(std::nullopt);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        settings_->setWindowTitle(QStringLiteral("Settings"));
        // 420 wide; the height follows the content.
        settings_->setFixedWidth(SettingsView::windowWidth);
        settings_->layout()->activate();
        const int height = settings_->hasHeightForWidth() ? settings_->heightForWidth(SettingsView::windowWidth)
                                                          : settings_->sizeHint().height();
        settings_->setFixedHeight(height);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();  // the application closes it at quit, after tearing down what it shows
    emit quitRequested();
}

}  // namespace qm
