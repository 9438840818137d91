#pragma once
// Anything a video view can show: the newest picture and a signal when it changes. The view
// tells it the area it is shown in, as a view's layer is given its bounds.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>

namespace qm::video {

class PictureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The newest picture, a null image before the first. Called on the GUI thread.
    virtual QImage picture() const = 0;

    // The area the picture is shown in, in logical pixels, and the screen's pixel ratio. GUI
    // thread.
    void setBounds(QSizeF size, qreal devicePixelRatio = 1.0)
    {
        if (size == bounds_ && devicePixelRatio == pixelRatio_)
            return;
        bounds_ = size;
        pixelRatio_ = devicePixelRatio;
        boundsChanged((size * devicePixelRatio).toSize());
    }
    QSizeF bounds() const { return bounds_; }

signals:
    // Emitted on the GUI thread when `picture()` has something new.
    void changed();

protected:
    // The new bounds in device pixels: a source may scale its pictures to fit them.
    virtual void boundsChanged(QSize devicePixels) { Q_UNUSED(devicePixels); }

private:
    QSizeF bounds_;
    qreal pixelRatio_ = 1.0;
};

}  // namespace qm::video
