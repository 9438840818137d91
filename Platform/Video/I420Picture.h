#pragma once
// An 8-bit 4:2:0 picture in three planes, and the host's conversion into it: B,G,R,X pixels
// to BT.601 limited-range I420 (libyuv), scaled when the sizes differ; and a pool that hands
// the pictures round between threads instead of allocating one per frame.

#include <QSize>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace qm::video {

// Pixels as X delivers them: B, G, R, X bytes, rows `stride` bytes apart.
struct BgraView {
    const std::uint8_t* pixels = nullptr;
    int stride = 0;
    QSize size;
};

class I420Picture {
public:
    I420Picture() = default;
    I420Picture(const I420Picture&) = default;
    I420Picture& operator=(const I420Picture&) = default;
    // A picture moved from is empty, its size too.
    I420Picture(I420Picture&& other) noexcept
        : size_(std::exchange(other.size_, QSize())), data_(std::move(other.data_)) {}
    I420Picture& operator=(I420Picture&& other) noexcept
    {
        size_ = std::exchange(other.size_, QSize());
        data_ = std::move(other.data_);
        return *this;
    }

    // Makes room for `size` (even width and height); keeps the memory when it already fits.
    void resize(QSize size);

    QSize size() const { return size_; }
    std::uint8_t* y() { return data_.data(); }
    std::uint8_t* u() { return y() + strideY() * size_.height(); }
    std::uint8_t* v() { return u() + strideUV() * (size_.height() / 2); }
    int strideY() const { return size_.width(); }
    int strideUV() const { return size_.width() / 2; }

private:
    QSize size_;
    std::vector<std::uint8_t> data_;
};

// Pictures handed back after use, handed out again: a 1080p picture is about 3 MB, allocated
// and cleared on every frame otherwise. At most `capacity` wait; more are freed. Any thread.
class I420PicturePool {
public:
    explicit I420PicturePool(std::size_t capacity) : capacity_(capacity) {}

    // A picture of `size`: a waiting one (its old pixels still in it) or a new one.
    I420Picture take(QSize size);
    void giveBack(I420Picture picture);

private:
    const std::size_t capacity_;
    std::mutex lock_;  // guards spare_
    std::vector<I420Picture> spare_;
};

// Converts `source` into `target` at the target's size. Returns false when the source is empty
// or either size is odd.
class BgraToI420 {
public:
    bool convert(const BgraView& source, I420Picture& target);

private:
    I420Picture unscaled_;  // the source at its own size, when it has to be scaled
};

}  // namespace qm::video
