#pragma once
// Scales a grabbed picture (B, G, R, X bytes) into a new opaque RGB32 image, box-filtered, for
// pictures shown without an encoder in between.

#include <QImage>
#include <QSize>

#include <cstdint>

namespace qm::video {

// A null image when `size` or `target` is empty or memory runs out.
QImage scaledBgrx(const std::uint8_t* pixels, int stride, QSize size, QSize target);

}  // namespace qm::video
