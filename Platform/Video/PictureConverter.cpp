#include "Platform/Video/PictureConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

namespace qm::video {

namespace {
constexpr std::size_t kPoolSize = 3;  // shown, being painted, being written
}

QImage* PictureConverter::freeImage(QSize size)
{
    // An image only the pool holds is no longer shown or painted anywhere: write into it.
    // Writing through the pool's own copy keeps it from detaching.
    for (QImage& image : pool_) {
        if (image.size() == size && image.isDetached())
            return &image;
    }
    QImage fresh(size, QImage::Format_RGB32);
    if (fresh.isNull())
        return nullptr;
    for (QImage& image : pool_) {
        if (image.isDetached()) {
            image = std::move(fresh);
            return &image;
        }
    }
    if (pool_.size() < kPoolSize) {
        pool_.push_back(std::move(fresh));
        return &pool_.back();
    }
    overflow_ = std::move(fresh);
    return &overflow_;
}

QImage PictureConverter::convert(const I420View& picture, QSize target)
{
    if (target.isEmpty())
        target = picture.size;
    I420View source = picture;
    if (target != picture.size) {
        const int w = target.width();
        const int h = target.height();
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        scaled_.resize(std::size_t(w) * h + 2 * std::size_t(cw) * ch);
        std::uint8_t* y = scaled_.data();
        std::uint8_t* u = y + std::size_t(w) * h;
        std::uint8_t* v = u + std::size_t(cw) * ch;
        libyuv::I420Scale(picture.y, picture.strideY, picture.u, picture.strideU, picture.v, picture.strideV,
                          picture.size.width(), picture.size.height(), y, w, u, cw, v, cw, w, h,
                          libyuv::kFilterBox);
        source = I420View{y, u, v, w, cw, cw, target};
    }
    QImage* image = freeImage(target);
    if (!image)
        return QImage();
    // libyuv's ARGB is B, G, R, A in memory: QImage's RGB32 on a little-endian machine.
    libyuv::I420ToARGB(source.y, source.strideY, source.u, source.strideU, source.v, source.strideV, image->bits(),
                       int(image->bytesPerLine()), target.width(), target.height());
    QImage result = *image;
    overflow_ = QImage();
    return result;
}

}  // namespace qm::video
