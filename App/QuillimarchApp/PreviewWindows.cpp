/*
 * Keeps one floating window per display identifier in a map of guarded pointers. `open` raises a
 * live window or builds one through `make`, whose factory may fill it. Each new window deletes
 * itself when closed, and its destroyed signal erases its entry, so `count` tracks the windows
 * still open.
 */
#include "App/QuillimarchApp/PreviewWindows.h"

#include <QVBoxLayout>

namespace qm {

PreviewWindows& PreviewWindows::shared()
{
    static PreviewWindows* registry = new PreviewWindows;  // its windows are closed at quit
    return *registry;
}

PreviewWindows::PreviewWindows(QObject* parent) : QObject(parent) {}

PreviewWindows::~PreviewWindows() { closeAll(); }

QWidget* PreviewWindows::make(std::optional<std::uint32_t> display)
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Extended screen"));
    window->setObjectName(QStringLiteral("previewWindow"));
    window->resize(defaultSize);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (factory_)
        if (QWidget* content = factory_(display, window))
            layout->addWidget(content);
    return window;
}

QWidget* PreviewWindows::open(std::uint32_t display)
{
    if (QWidget* existing = window(display)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    QWidget* made = make(display);
    windows_[display] = made;
    connect(made, &QObject::destroyed, this, [this, display] { windows_.erase(display); });
    made->show();
    return made;
}

QWidget* PreviewWindows::window(std::uint32_t display) const
{
    const auto found = windows_.find(display);
    return found == windows_.end() ? nullptr : found->second.data();
}

void PreviewWindows::closeAll()
{
    // The map is copied first because each delete fires destroyed, whose handler erases from
    // windows_ while the loop would still be walking it.
    const auto open = windows_;
    for (const auto& [display, window] : open)
        delete window.data();
    windows_.clear();
}

}  // namespace qm
