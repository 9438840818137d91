/*
 * Wraps FFmpeg's H.264 decoder for length-prefixed access units. prepare opens a codec context
 * from the format's decoder configuration record and remembers the SPS, PPS and size it was opened
 * for; it reopens only when the parameter sets change. decode runs the frame check on each
 * non-empty payload before FFmpeg sees it, sends the payload as one packet and drains every
 * picture that comes out, keeping the newest. DecodedFrame owns the AVFrame and exposes its
 * planes. close frees everything, so decode errs until prepare succeeds again.
 */
#include "Platform/Video/H264Decoder.h"

#include "Platform/Video/AccessUnit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <mutex>

namespace qm::video {

namespace {

Error decoderError(int code, const char* what)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return makeError("video", code, QStringLiteral("The H.264 decoder could not %1: %2").arg(what, text));
}

// Full-range YUVJ420P has the same plane layout as YUV420P, so both count as 8-bit 4:2:0.
bool isI420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Units that set up or change parameters (sequence, its extension, subset sequence, picture).
bool isParameterSet(int type)
{
    return type == nal::sps || type == nal::pps || type == nal::spsExtension || type == nal::subsetSps;
}

}  // namespace

// Reading unit[0] is fine because a zero length ends the walk before that unit is visited. The
// order of the checks decides which error wins: malformed lengths first, then a start code, then a
// parameter set.
Result<void> checkFrameUnits(const QByteArray& payload)
{
    bool startCode = false;
    bool setsParameters = false;
    const bool wellFormed = forEachLengthPrefixedNal(
        {reinterpret_cast<const std::uint8_t*>(payload.constData()), std::size_t(payload.size())},
        [&](std::span<const std::uint8_t> unit) {
            startCode = startCode || holdsStartCode(unit);
            setsParameters = setsParameters || isParameterSet(nal::type(unit[0]));
        });
    if (!wellFormed)
        return makeError("video", 0, "The frame is not a sequence of length-prefixed units.");
    if (startCode)
        return makeError("video", 0, "A unit of the frame holds a start code or ends in a zero byte.");
    if (setsParameters)
        return makeError("video", 0, "The frame carries parameter sets of its own.");
    return {};
}

// Frees its own frame before taking the other's. Self-assignment is skipped, so a frame is never
// freed under itself.
DecodedFrame& DecodedFrame::operator=(DecodedFrame&& other) noexcept
{
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
}

DecodedFrame::~DecodedFrame() { av_frame_free(&frame_); }

// Plain pointers into the frame's buffers, valid only while this DecodedFrame lives.
I420View DecodedFrame::view() const
{
    I420View view;
    view.y = frame_->data[0];
    view.u = frame_->data[1];
    view.v = frame_->data[2];
    view.strideY = frame_->linesize[0];
    view.strideU = frame_->linesize[1];
    view.strideV = frame_->linesize[2];
    view.size = QSize(frame_->width, frame_->height);
    return view;
}

H264Decoder::H264Decoder(FrameCheck frameCheck) : frameCheck_(frameCheck)
{
    // Damaged streams are our chain gate's business, not stderr's.
    static std::once_flag quiet;
    // The log level is process-wide, so it is set once however many decoders are made.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

H264Decoder::~H264Decoder() { close(); }

void H264Decoder::close()
{
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
    openSps_.clear();
    openPps_.clear();
    openSize_ = QSize();
}

Result<bool> H264Decoder::prepare(const VideoFormat& format)
{
    // With the same SPS and PPS the context and its reference pictures stay, and the result is
    // false.
    if (context_ && format.sps() == openSps_ && format.pps() == openPps_)
        return false;
    // The old context goes first, and any failure below closes again, so a failed prepare leaves
    // isOpen() false.
    close();

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return makeError("video", 0, "This FFmpeg has no H.264 decoder.");
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!context_ || !packet_) {
        close();
        return makeError("video", AVERROR(ENOMEM), "Out of memory for the H.264 decoder.");
    }
    const QByteArray& config = format.decoderConfig();
    // FFmpeg reads extradata with AV_INPUT_BUFFER_PADDING_SIZE bytes beyond its size; av_mallocz
    // zeroes them.
    context_->extradata = static_cast<uint8_t*>(av_mallocz(size_t(config.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) {
        close();
        return makeError("video", AVERROR(ENOMEM), "Out of memory for the H.264 decoder.");
    }
    std::memcpy(context_->extradata, config.constData(), size_t(config.size()));
    context_->extradata_size = int(config.size());
    // Frame threading would hold each picture back by a frame per thread.
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // No buffer for a picture larger than the format's (rows padded to a macroblock and to the
    // decoder's alignment): the decoder refuses one before it is made.
    const QSize size = format.size();
    // For example, 1920x1080 allows 1984 * 1096 = 2,174,464 pixels.
    context_->max_pixels = std::int64_t(size.width() + 64) * (size.height() + 16);
    if (const int rc = avcodec_open2(context_, codec, nullptr); rc < 0) {
        close();
        return decoderError(rc, "open");
    }
    openSps_ = format.sps();
    openPps_ = format.pps();
    openSize_ = size;
    return true;
}

Result<std::optional<DecodedFrame>> H264Decoder::decode(const QByteArray& payload)
{
    if (!context_)
        return makeError("video", 0, "The H.264 decoder is not open.");
    // An empty payload yields no picture and no error, and the frame check does not run.
    if (payload.isEmpty())
        return std::optional<DecodedFrame>();
    if (Result<void> admitted = frameCheck_(payload); !admitted)
        return admitted.error();
    // The one packet is reused: unref drops the previous payload before av_new_packet allocates,
    // with padding, for this one.
    av_packet_unref(packet_);
    if (const int rc = av_new_packet(packet_, int(payload.size())); rc < 0)
        return decoderError(rc, "take the frame");
    std::memcpy(packet_->data, payload.constData(), size_t(payload.size()));

    if (const int rc = avcodec_send_packet(context_, packet_); rc < 0)
        return decoderError(rc, "decode the frame");

    std::optional<DecodedFrame> newest;
    // Drains until EAGAIN or EOF so that no picture stays inside the decoder. When emplace puts a
    // newer picture in `newest`, the older one is destroyed and its buffer freed.
    for (;;) {
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return makeError("video", AVERROR(ENOMEM), "Out of memory for a decoded picture.");
        const int rc = avcodec_receive_frame(context_, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            av_frame_free(&frame);
            break;
        }
        if (rc < 0) {
            av_frame_free(&frame);
            return decoderError(rc, "decode the frame");
        }
        if (!isI420(frame->format) || frame->width <= 0 || frame->height <= 0) {
            av_frame_free(&frame);
            return makeError("video", 0, "The stream's pictures are not 8-bit 4:2:0.");
        }
        // max_pixels bounds only the area, so a picture wider but shorter than the format would
        // pass it; the per-side check here catches that.
        if (frame->width > openSize_.width() || frame->height > openSize_.height()) {
            av_frame_free(&frame);
            return makeError("video", 0, "A picture is larger than the stream's format.");
        }
        newest.emplace(frame);
    }
    return newest;
}

void H264Decoder::flush()
{
    // When closed this does nothing. When open, the context keeps its parameter sets and loses
    // only decoding state.
    if (context_)
        avcodec_flush_buffers(context_);
}

bool containsIdr(const QByteArray& payload)
{
    bool idr = false;
    // The walk's result is ignored: IDR units before a malformed length still count.
    forEachLengthPrefixedNal({reinterpret_cast<const std::uint8_t*>(payload.constData()), std::size_t(payload.size())},
                             [&](std::span<const std::uint8_t> unit) { idr = idr || nal::type(unit[0]) == nal::idrSlice; });
    return idr;
}

}  // namespace qm::video
