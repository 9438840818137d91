#pragma once
// The content of a preview window: one display of this computer, live, with the marks viewers
// are drawing on it. Mouse input over it does nothing; the preview never writes marks.
//
// The capture starts when the view is first shown and ends when the view goes (the window
// closes). The marks are laid out again on every change of the marks store and every resize,
// over the rectangle where the picture shows the display (aspect-fitted and centred).

#include "App/DisplayPreview/DisplayPreview.h"
#include "App/Marks/MarkLayer.h"
#include "App/VideoView.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace qm {

class MarkStore;

// A video overlay that draws one MarkLayer, on a paint's budget as the viewer does: a board a
// viewer sends at once is shown over a few paints, never holding the host's window for all of it.
class MarksOverlay final : public VideoOverlay {
    Q_OBJECT
public:
    using VideoOverlay::VideoOverlay;
    void paint(QPainter& painter, QSizeF bounds) const override;
    const MarkLayer& marks() const { return marks_; }
    void sync(const MarkBoard& board, const QRectF& rect);

private:
    MarkLayer marks_;
};

class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    // The application's: the X11 frame source, the shared marks store, the system clock.
    explicit PreviewWindow(std::uint32_t displayID, QWidget* parent = nullptr);
    PreviewWindow(std::uint32_t displayID, FrameSource& source, MarkStore& marks, Clock& clock,
                  QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The content of a preview window for the window registry: the preview of `display`, or
    // nothing for a window without one.
    static QWidget* content(std::optional<std::uint32_t> display, QWidget* window);

    std::uint32_t displayID() const { return displayID_; }
    DisplayPreview& preview() { return *preview_; }
    VideoView& videoView() { return *view_; }
    const MarksOverlay& overlay() const { return *overlay_; }

    // Where the marks of a display of `display` size lie in a view of `view` size (bottom-left
    // coordinates); nothing when either has no area.
    static std::optional<QRectF> marksRect(QSizeF view, QSizeF display);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    const std::uint32_t displayID_;
    FrameSource& source_;
    MarkStore& store_;
    DisplayPreview* preview_;
    MarksOverlay* overlay_;
    VideoView* view_;
    bool started_ = false;
};

}  // namespace qm
