/*
 * Keeps the list of this process's visible top-level X windows current, and paints regions black
 * in captured pixels. The shared instance installs an application-wide event filter on the GUI
 * thread, only under xcb. Any show, hide, move, resize, expose, state change or close then makes
 * `update` rebuild the whole list and store it under the lock, from which capture threads copy it.
 */
#include "Platform/Screen/OwnWindows.h"

#include "Platform/Async/MainThread.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <cstring>

namespace qm {

class OwnWindows::Follower final : public QObject {
public:
    explicit Follower(OwnWindows& owner) : owner_(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->isWindowType()) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Expose:
            case QEvent::WindowStateChange:
            case QEvent::Close:
                owner_.update();
                break;
            default:
                break;
            }
        }
        // Returns false so that every event still reaches its window; the filter only watches.
        return false;
    }

private:
    OwnWindows& owner_;
};

OwnWindows::OwnWindows() = default;

OwnWindows::~OwnWindows() = default;

OwnWindows& OwnWindows::shared()
{
    static OwnWindows* instance = [] {
        auto* windows = new OwnWindows;  // never destroyed: capture queues may read it at exit
        windows->follow();
        return windows;
    }();
    return *instance;
}

std::vector<std::uint32_t> OwnWindows::windows() const
{
    std::lock_guard guard(lock_);
    return windows_;
}

void OwnWindows::setWindows(std::vector<std::uint32_t> windows)
{
    std::lock_guard guard(lock_);
    windows_ = std::move(windows);
}

void OwnWindows::follow()
{
    // Posted to the GUI context because the filter and Qt's window list belong to that thread. On
    // other platforms nothing is followed.
    postTo(guiContext(), [this] {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        follower_ = std::make_unique<Follower>(*this);
        qApp->installEventFilter(follower_.get());
        update();
    });
}

void OwnWindows::update()
{
    std::vector<std::uint32_t> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // A window without a platform window has no X window yet (and asking would make one).
        if (!window->handle() || !window->isVisible() || window->windowState() == Qt::WindowMinimized)
            continue;
        windows.push_back(std::uint32_t(window->winId()));
    }
    setWindows(std::move(windows));
}

// Clips each rectangle of `hidden` to `area` and shifts it into buffer coordinates. With `area` at
// (100, 50), a hidden (120, 60, 10, 2) clears bytes 80 to 119 of rows 10 and 11.
void paintBlack(std::uint8_t* pixels, int stride, QRect area, const QRegion& hidden)
{
    for (const QRect& part : hidden) {
        const QRect hit = part.intersected(area).translated(-area.topLeft());
        if (hit.isEmpty())
            continue;
        for (int y = hit.top(); y <= hit.bottom(); ++y)
            std::memset(pixels + std::ptrdiff_t(y) * stride + hit.x() * 4, 0, std::size_t(hit.width()) * 4);
    }
}

}  // namespace qm
