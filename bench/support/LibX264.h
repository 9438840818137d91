#pragma once
// libx264 through libavcodec's encoding calls, for timing those calls alone beside our encoder:
// no ffmpeg process, container or PSNR of its own. Takes the same I420 pictures as our encoder
// without copying them, with time stamps in milliseconds, and returns each frame's access unit
// packed as ours are. One caller.

#include "Platform/Async/Result.h"
#include "Platform/Video/AccessUnit.h"
#include "Platform/Video/I420Picture.h"

#include "bench/support/X264Settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <QSize>

#include <memory>
#include <optional>

namespace qm::bench {

class LibX264 {
public:
    static Result<std::unique_ptr<LibX264>> create(const X264Setting& setting, QSize size, int framesPerSecond,
                                                   int threads)
    {
        const auto failure = [](const QString& text) { return makeError(QStringLiteral("libx264"), 0, text); };
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return failure(QStringLiteral("this libavcodec has no libx264"));
        std::unique_ptr<LibX264> encoder(new LibX264);
        AVCodecContext* context = encoder->context_ = avcodec_alloc_context3(codec);
        encoder->frame_ = av_frame_alloc();
        encoder->packet_ = av_packet_alloc();
        if (!context || !encoder->frame_ || !encoder->packet_)
            return failure(QStringLiteral("out of memory"));
        context->width = size.width();
        context->height = size.height();
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = {1, 1000};  // stamps in milliseconds
        context->framerate = {framesPerSecond, 1};
        context->thread_count = threads;
        AVDictionary* options = nullptr;
        for (const auto& [name, value] : setting.options)
            av_dict_set(&options, name.toUtf8().constData(), value.toUtf8().constData(), 0);
        const int opened = avcodec_open2(context, codec, &options);
        // What libavcodec left in the dictionary it did not know: a misspelt setting.
        const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        const QString unknownName = unknown ? QString::fromUtf8(unknown->key) : QString();
        av_dict_free(&options);
        if (opened < 0)
            return failure(QStringLiteral("libx264 refused the setting"));
        if (!unknownName.isEmpty())
            return failure(QStringLiteral("libx264 does not know the option %1").arg(unknownName));
        return encoder;
    }

    ~LibX264()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    LibX264(const LibX264&) = delete;
    LibX264& operator=(const LibX264&) = delete;

    // Encodes `picture` (at the encoder's size) stamped `stampMs`: its access unit, or an
    // error when libx264 held the frame back (it never does at zero latency) or failed.
    Result<video::AccessUnit> encode(video::I420Picture& picture, std::int64_t stampMs)
    {
        const auto failure = [](const QString& text) { return makeError(QStringLiteral("libx264"), 0, text); };
        // The picture is lent, not copied: libx264 copies it into its own frame during the
        // call, and the buffer's reference is gone when the packet is out.
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = picture.size().width();
        frame_->height = picture.size().height();
        frame_->data[0] = picture.y();
        frame_->data[1] = picture.u();
        frame_->data[2] = picture.v();
        frame_->linesize[0] = picture.strideY();
        frame_->linesize[1] = picture.strideUV();
        frame_->linesize[2] = picture.strideUV();
        frame_->buf[0] = av_buffer_create(picture.y(), std::size_t(picture.strideY()) * picture.size().height() * 3 / 2,
                                          [](void*, std::uint8_t*) {}, nullptr, 0);
        frame_->pts = stampMs;
        const int sent = frame_->buf[0] ? avcodec_send_frame(context_, frame_) : AVERROR(ENOMEM);
        av_frame_unref(frame_);
        if (sent < 0)
            return failure(QStringLiteral("libx264 did not take a frame"));
        if (avcodec_receive_packet(context_, packet_) < 0)
            return failure(QStringLiteral("libx264 held a frame back"));
        video::AccessUnit unit = video::packAnnexB({packet_->data, std::size_t(packet_->size)});
        av_packet_unref(packet_);
        return unit;
    }

private:
    LibX264() = default;

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace qm::bench
