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

// Whether FFmpeg may see a frame's data: it must be wholly a sequence of well-formed
// length-prefixed units, none of which holds a start code (see holdsStartCode()) or sets
// parameters (they come only in the format, which is checked). Anything else FFmpeg may read
// another way: data shaped as a configuration record, or a start code inside a unit followed by
// parameter sets, becomes new parameter sets, a picture of any size.
Result<void> checkFrameUnits(const QByteArray& payload);

class H264Decoder {
public:
    // What decode() refuses before FFmpeg sees it. Tests of the limits behind it (the
    // decoder's pixel limit, the decoded-size check) pass one that lets everything through.
    using FrameCheck = Result<void> (*)(const QByteArray& payload);

    explicit H264Decoder(FrameCheck frameCheck = checkFrameUnits);
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Opens the decoder for `format` unless it is already open for the same parameter sets.
    // Returns whether it (re)opened.
    Result<bool> prepare(const VideoFormat& format);
    // Decodes one access unit. Nothing when it made no picture. An access unit that the frame
    // check refuses and a picture larger than the format are errors.
    Result<std::optional<DecodedFrame>> decode(const QByteArray& payload);
    // Forgets every reference picture; the next picture that decodes right is a keyframe's.
    void flush();

    bool isOpen() const { return context_ != nullptr; }

private:
    void close();

    const FrameCheck frameCheck_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    QByteArray openSps_;
    QByteArray openPps_;
    QSize openSize_;
};

// True when the length-prefixed access unit holds an IDR slice.
bool containsIdr(const QByteArray& payload);

}  // namespace qm::video
