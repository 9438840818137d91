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

std::vector<QRect> OwnWindows::rects() const
{
    std::lock_guard guard(lock_);
    return rects_;
}

void OwnWindows::setRects(std::vector<QRect> rects)
{
    std::lock_guard guard(lock_);
    rects_ = std::move(rects);
}

void OwnWindows::follow()
{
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
    std::vector<QRect> rects;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->isExposed() || window->windowState() == Qt::WindowMinimized)
            continue;
        const QRect g = window->frameGeometry();
        const qreal ratio = window->devicePixelRatio();
        rects.push_back(QRect(QPoint(qRound(g.x() * ratio), qRound(g.y() * ratio)),
                              QSize(qRound(g.width() * ratio), qRound(g.height() * ratio))));
    }
    setRects(std::move(rects));
}

void paintBlack(std::uint8_t* pixels, int stride, QRect area, const std::vector<QRect>& windows)
{
    for (const QRect& window : windows) {
        const QRect hit = window.intersected(area).translated(-area.topLeft());
        if (hit.isEmpty())
            continue;
        for (int y = hit.top(); y <= hit.bottom(); ++y)
            std::memset(pixels + std::ptrdiff_t(y) * stride + hit.x() * 4, 0, std::size_t(hit.width()) * 4);
    }
}

}  // namespace qm
