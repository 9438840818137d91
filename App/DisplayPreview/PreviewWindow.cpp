/*
 * Shows one display's live capture with the viewers' marks over it. `MarksOverlay` draws its
 * `MarkLayer` within one paint's budget and asks for another paint until the layer settles.
 * `PreviewWindow` places a `DisplayPreview` and the overlay in a `VideoView`, and starts the
 * capture on the first show. Its `sync` lays the marks out again, over the fitted picture
 * rectangle, whenever the store changes or the view calls back.
 */
#include "App/DisplayPreview/PreviewWindow.h"

#include "App/Marks/MarkStore.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Video/Fit.h"

#include <QVBoxLayout>

namespace qm {

void MarksOverlay::paint(QPainter& painter, QSizeF bounds) const
{
    // When the budget ran out before every mark was drawn, another paint is asked for, so a large
    // board appears over several paints.
    marks_.paint(painter, bounds, MarkLayer::paintBudget);
    if (!marks_.settled())
        paintAgain();
}

void MarksOverlay::sync(const MarkBoard& board, const QRectF& rect)
{
    // `flipped` matches the bottom-left coordinates that `marksRect` yields.
    marks_.sync(board, rect, /*flipped*/ true);
    emit changed();
}

PreviewWindow::PreviewWindow(std::uint32_t displayID, QWidget* parent)
    : PreviewWindow(displayID, X11FrameSource::shared(), MarkStore::shared(), Clock::system(), parent)
{
}

PreviewWindow::PreviewWindow(std::uint32_t displayID, FrameSource& source, MarkStore& marks, Clock& clock,
                             QWidget* parent)
    : QWidget(parent), displayID_(displayID), source_(source), store_(marks),
      preview_(new DisplayPreview(source, clock, this)), overlay_(new MarksOverlay(this))
{
    setObjectName(QStringLiteral("displayPreview"));  // for the acceptance tests' queries
    // The view's callback runs `sync`, so the marks follow the view's current size.
    view_ = new VideoView(preview_, overlay_, [this] { sync(); }, this);
    view_->setTool(ViewerTool::watch());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(&store_, &MarkStore::versionChanged, this, [this] { sync(); });
}

QWidget* PreviewWindow::content(std::optional<std::uint32_t> display, QWidget* window)
{
    return display ? new PreviewWindow(*display, window) : nullptr;
}

// The view goes first, so nothing paints the preview while it ends; the preview's destructor
// then ends the stream on its queue.
PreviewWindow::~PreviewWindow() { delete view_; }

void PreviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window that is hidden and shown again keeps its one stream instead of starting another.
    if (started_)
        return;
    started_ = true;
    preview_->start(displayID_);
}

std::optional<QRectF> PreviewWindow::marksRect(QSizeF view, QSizeF display)
{
    return video::fitRect(display, view);
}

void PreviewWindow::sync()
{
    const std::optional<QRect> display = source_.bounds(displayID_);
    // A display the source no longer knows, or a view or display without area, leaves the overlay
    // as it was.
    if (!display)
        return;
    const std::optional<QRectF> rect = marksRect(QSizeF(view_->size()), QSizeF(display->size()));
    if (!rect)
        return;
    overlay_->sync(*store_.board(displayID_), *rect);
}

}  // namespace qm
