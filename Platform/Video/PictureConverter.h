#pragma once
// Turns decoded 4:2:0 pictures into RGB images of the size they are shown at (BT.601 limited
// range, the wire's colours), reusing its buffers. One owner, one thread.

#include "Platform/Video/H264Decoder.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace qm::video {

class PictureConverter {
public:
    // `target` empty: the picture's own size. Returns a null image when memory runs out.
    QImage convert(const I420View& picture, QSize target);

private:
    QImage* freeImage(QSize size);

    std::vector<std::uint8_t> scaled_;  // the picture scaled to the target, still 4:2:0
    std::vector<QImage> pool_;          // images handed out earlier, reused once released
    QImage overflow_;                   // a one-off when every pooled image is still in use
};

}  // namespace qm::video
