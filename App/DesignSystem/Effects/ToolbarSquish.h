#pragma once
// The squish of the viewer's toolbar while it opens and closes: a graphics effect on the toolbar
// widget that samples its picture through `toolbarSquish`. The caller animates `progress`
// (a spring may carry it a little past 0 and 1); `size` is what the caller says the toolbar's
// size is (its open or closed form), whatever the widget's actual size. Under Reduce Motion, or
// at progress 0 and 1, the picture passes through untouched.

#include <QGraphicsEffect>
#include <QImage>
#include <QSizeF>

namespace qm {

class ToolbarSquish : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ToolbarSquish(QObject* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    QSizeF size() const { return size_; }
    void setSize(QSizeF size);

    // True when the picture would be changed at all.
    bool distorts() const;

    // `picture` (with its device pixel ratio) shows the view from `origin` in the view's points;
    // returns it resampled through the squish.
    static QImage squish(const QImage& picture, QPointF origin, QSizeF size, double progress);

protected:
    void draw(QPainter* painter) override;

private:
    double progress_ = 0;
    QSizeF size_;
};

}  // namespace qm
