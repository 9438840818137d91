#pragma once
// Anything a video view can show: the newest picture and a signal when it changes.

#include <QImage>
#include <QObject>
#include <QSize>

namespace qm::video {

class PictureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The newest picture, a null image before the first. Called on the GUI thread.
    virtual QImage picture() const = 0;
    // The size, in device pixels, of the area the picture is shown in; a source may scale
    // its pictures to fit it.
    virtual void setViewSize(QSize devicePixels) { Q_UNUSED(devicePixels); }

signals:
    // Emitted on the GUI thread when `picture()` has something new.
    void changed();
};

}  // namespace qm::video
