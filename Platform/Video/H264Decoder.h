#pragma once
// FFmpeg's H.264 decoder for length-prefixed access units: one thread and the low-delay flag,
// so every access unit comes out as a picture at once. Opened from a format's decoder
// configuration record and reopened when the format changes. Not thread-safe: one owner.

#include "Platform/Async/Result.h"
#include "Platform/Video/VideoFormat.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace qm::video {

// Planes of an 8-bit 4:2:0 picture.
struct I420View {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    QSize size;
};

// One decoded picture; holds the decoder's buffer until destroyed.
class DecodedFrame {
public:
    explicit DecodedFrame(AVFrame* frame) : frame_(frame) {}
    DecodedFrame(DecodedFrame&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}
    DecodedFrame& operator=(DecodedFrame&& other) noexcept;
    ~DecodedFrame();

    I420View view() const;

private:
    AVFrame* frame_;
};

class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Opens the decoder for `format` unless it is already open for the same parameter sets.
    // Returns whether it (re)opened.
    Result<bool> prepare(const VideoFormat& format);
    // Decodes one access unit. Nothing when it made no picture. An access unit that carries
    // parameter sets (they come only in the format) and a picture larger than the format are
    // errors.
    Result<std::optional<DecodedFrame>> decode(const QByteArray& payload);
    // Forgets every reference picture; the next picture that decodes right is a keyframe's.
    void flush();

    bool isOpen() const { return context_ != nullptr; }

private:
    void close();

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    QByteArray openSps_;
    QByteArray openPps_;
    QSize openSize_;
};

// True when the length-prefixed access unit holds an IDR slice.
bool containsIdr(const QByteArray& payload);

}  // namespace qm::video
