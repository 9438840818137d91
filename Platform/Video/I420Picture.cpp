/*
 * Sizes an I420 picture's single buffer, recycles pictures through a pool guarded by a mutex, and
 * converts B,G,R,X pixels into them with libyuv. `take` reuses a spare picture if one waits, old
 * pixels still in it, and resizes it outside the lock; `giveBack` keeps a picture only while the
 * pool has room. `convert` writes straight into the target when the source, trimmed to even sides,
 * already has the target's size; otherwise it converts into `unscaled_` at the source's size, then
 * box-scales that into the target.
 */
#include "Platform/Video/I420Picture.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

namespace qm::video {

void I420Picture::resize(QSize size)
{
    size_ = size;
    // The Y plane is w×h and each chroma plane (w/2)×(h/2), so w×h×3/2 in all: 1920×1080 gives
    // 2,073,600 + 2×518,400 = 3,110,400 bytes.
    const std::size_t bytes = std::size_t(size.width()) * size.height() * 3 / 2;
    if (data_.size() != bytes)
        data_.resize(bytes);
}

I420Picture I420PicturePool::take(QSize size)
{
    I420Picture picture;
    {
        std::lock_guard guard(lock_);
        if (!spare_.empty()) {
            picture = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    picture.resize(size);
    return picture;
}

void I420PicturePool::giveBack(I420Picture picture)
{
    // A picture moved from has an empty size and no buffer, so there is nothing worth keeping.
    if (picture.size().isEmpty())
        return;
    std::lock_guard guard(lock_);
    if (spare_.size() < capacity_)
        spare_.push_back(std::move(picture));
}

bool BgraToI420::convert(const BgraView& source, I420Picture& target)
{
    const QSize out = target.size();
    if (!source.pixels || source.size.isEmpty() || out.isEmpty() || out.width() % 2 || out.height() % 2)
        return false;
    // libyuv's "ARGB" is B, G, R, A in memory: exactly X's byte order. An odd source loses its
    // last column or row.
    const QSize even(source.size.width() & ~1, source.size.height() & ~1);
    if (even.isEmpty())
        return false;
    if (even == out) {
        return libyuv::ARGBToI420(source.pixels, source.stride, target.y(), target.strideY(), target.u(),
                                  target.strideUV(), target.v(), target.strideUV(), out.width(), out.height()) == 0;
    }
    // `unscaled_` lives across calls, so sources of the same size reuse its memory rather than
    // allocating each frame.
    unscaled_.resize(even);
    if (libyuv::ARGBToI420(source.pixels, source.stride, unscaled_.y(), unscaled_.strideY(), unscaled_.u(),
                           unscaled_.strideUV(), unscaled_.v(), unscaled_.strideUV(), even.width(), even.height()) != 0)
        return false;
    return libyuv::I420Scale(unscaled_.y(), unscaled_.strideY(), unscaled_.u(), unscaled_.strideUV(), unscaled_.v(),
                             unscaled_.strideUV(), even.width(), even.height(), target.y(), target.strideY(),
                             target.u(), target.strideUV(), target.v(), target.strideUV(), out.width(), out.height(),
                             libyuv::kFilterBox) == 0;
}

}  // namespace qm::video
