#include "Platform/Video/H264Encoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace qm::video {

namespace {

int clampedRate(std::int64_t bitsPerSecond)
{
    return int(std::clamp<std::int64_t>(bitsPerSecond, 1, std::numeric_limits<int>::max()));
}

Error encoderError(int code, const QString& what)
{
    return makeError("encoder", code, QStringLiteral("Could not start the H.264 encoder: %1.").arg(what));
}

void setRates(ISVCEncoder* encoder, std::int64_t bitsPerSecond)
{
    // The whole stream's figures and the one spatial layer's are set separately (openh264
    // keeps the layer's peak otherwise). The peak goes first so that the average never sits
    // above it.
    for (LAYER_NUM layer : {SPATIAL_LAYER_ALL, SPATIAL_LAYER_0}) {
        SBitrateInfo peak{layer, clampedRate(bitsPerSecond * 2)};
        SBitrateInfo average{layer, clampedRate(bitsPerSecond)};
        encoder->SetOption(ENCODER_OPTION_MAX_BITRATE, &peak);
        encoder->SetOption(ENCODER_OPTION_BITRATE, &average);
    }
}

}  // namespace

Result<std::unique_ptr<H264Encoder>> H264Encoder::create(const EncoderSettings& settings)
{
    const QSize size = settings.size;
    if (size.isEmpty() || size.width() % 2 || size.height() % 2)
        return encoderError(0, QStringLiteral("the picture size %1x%2 is not even").arg(size.width()).arg(size.height()));

    ISVCEncoder* encoder = nullptr;
    if (const int status = WelsCreateSVCEncoder(&encoder); status != 0 || !encoder)
        return encoderError(status, QStringLiteral("openh264 could not create an encoder"));

    int quiet = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

    SEncParamExt params;
    encoder->GetDefaultParams(&params);
    params.iUsageType = SCREEN_CONTENT_REAL_TIME;
    params.iPicWidth = size.width();
    params.iPicHeight = size.height();
    // The rate is held over time by the frames' time stamps, not per frame at the nominal rate:
    // a host that grabs fewer frames (busy, or a screen that changes less often) still spends
    // its rate on the frames it has. Frames are skipped only when the stream runs over it.
    params.iRCMode = RC_TIMESTAMP_MODE;
    params.iTargetBitrate = clampedRate(settings.bitrate);
    params.iMaxBitrate = clampedRate(settings.bitrate * 2);
    params.bEnableFrameSkip = true;
    params.fMaxFrameRate = float(settings.framesPerSecond);
    params.iTemporalLayerNum = 2;
    params.iSpatialLayerNum = 1;
    params.uiIntraPeriod = 0;  // keyframes by time, in encode()
    params.eSpsPpsIdStrategy = CONSTANT_ID;  // every keyframe repeats the same parameter sets
    params.bPrefixNalAddingCtrl = false;
    params.bEnableLongTermReference = false;
    // One thread per slice: openh264 encodes a frame's slices side by side.
    const int slices = settings.slices > 0 ? std::min(settings.slices, maxSlices)
                                           : sliceCount(size, std::thread::hardware_concurrency());
    params.iMultipleThreadIdc = slices;
    params.iComplexityMode = LOW_COMPLEXITY;
    // Text: CABAC spends about a quarter fewer bits; the deblocking filter only blurs glyph
    // edges; and screen content's own lowest quantiser (26) leaves dense text short of quality
    // while the rate would allow more. Below 16 the rate buys no more luma quality.
    params.iEntropyCodingModeFlag = 1;
    params.iLoopFilterDisableIdc = 1;
    params.iMinQp = minQuantiser;

    SSpatialLayerConfig& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = size.width();
    layer.iVideoHeight = size.height();
    layer.fFrameRate = float(settings.framesPerSecond);
    layer.iSpatialBitrate = params.iTargetBitrate;
    layer.iMaxSpatialBitrate = params.iMaxBitrate;
    layer.uiProfileIdc = PRO_HIGH;  // CABAC needs more than the baseline profile
    layer.sSliceArgument.uiSliceMode = slices > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = unsigned(slices);
    // Tell decoders what the pixels are: BT.601, limited range.
    layer.bVideoSignalTypePresent = true;
    layer.uiVideoFormat = 5;  // unspecified
    layer.bFullRange = false;
    layer.bColorDescriptionPresent = true;
    layer.uiColorPrimaries = 6;           // SMPTE 170M
    layer.uiTransferCharacteristics = 6;  // SMPTE 170M
    layer.uiColorMatrix = 6;              // SMPTE 170M (BT.601)

    if (const int status = encoder->InitializeExt(&params); status != 0) {
        WelsDestroySVCEncoder(encoder);
        return encoderError(status, QStringLiteral("openh264 refused a %1x%2 picture at %3 bit/s")
                                        .arg(size.width()).arg(size.height()).arg(settings.bitrate));
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);

    SEncParamExt inForce;
    std::memset(&inForce, 0, sizeof inForce);
    const bool readBack = encoder->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &inForce) == 0;
    const bool layered = readBack && inForce.iTemporalLayerNum == 2;
    const int slicesInForce = readBack ? int(inForce.sSpatialLayers[0].sSliceArgument.uiSliceNum) : 1;
    auto made = std::unique_ptr<H264Encoder>(new H264Encoder(encoder, size, layered, settings.bitrate));
    made->slices_ = std::max(slicesInForce, 1);
    return made;
}

H264Encoder::H264Encoder(ISVCEncoder* encoder, QSize size, bool layered, std::int64_t bitrate)
    : encoder_(encoder), size_(size), layered_(layered), limit_(peakBytesPerSecond(bitrate))
{
    picture_.resize(size);
}

H264Encoder::~H264Encoder()
{
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
}

void H264Encoder::setBitrate(std::int64_t bitsPerSecond)
{
    setRates(encoder_, bitsPerSecond);
    limit_.setBytesPerSecond(peakBytesPerSecond(bitsPerSecond));
}

int H264Encoder::sliceCount(QSize size, unsigned cores)
{
    // Slices of fewer than about eight macroblock rows cost more in lost prediction than they
    // gain; more than four do not encode faster (see "Tuning the encoder").
    const int rows = (size.height() + 15) / 16;
    return std::clamp(std::min({int(cores), maxSlices, rows / 8}), 1, maxSlices);
}

std::int64_t H264Encoder::peakBytesPerSecond(std::int64_t bitsPerSecond) { return bitsPerSecond / 4; }

bool H264Encoder::keyframeDue(double time) const
{
    return time - lastKeyframeAt_ >= keyframeInterval || framesSinceKeyframe_ + 1 >= keyframeIntervalFrames;
}

bool H264Encoder::admits(double time, bool keyframe) { return keyframe || limit_.allows(time); }

std::optional<AccessUnit> H264Encoder::encode(const BgraView& picture, double time, bool forceKeyframe)
{
    if (!admits(time, forceKeyframe || keyframeDue(time)))
        return std::nullopt;  // skipped before any work: the last second is full
    if (!converter_.convert(picture, picture_))
        return std::nullopt;
    return encode(picture_, time, forceKeyframe);
}

std::optional<AccessUnit> H264Encoder::encode(I420Picture& picture, double time, bool forceKeyframe)
{
    const bool keyframe = forceKeyframe || keyframeDue(time);
    if (picture.size() != size_ || !admits(time, keyframe))
        return std::nullopt;
    if (keyframe)
        encoder_->ForceIntraFrame(true);

    SSourcePicture source;
    std::memset(&source, 0, sizeof source);
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = size_.width();
    source.iPicHeight = size_.height();
    source.iStride[0] = picture.strideY();
    source.iStride[1] = picture.strideUV();
    source.iStride[2] = picture.strideUV();
    source.pData[0] = picture.y();
    source.pData[1] = picture.u();
    source.pData[2] = picture.v();
    source.uiTimeStamp = static_cast<long long>(std::llround(time * 1000.0));

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (encoder_->EncodeFrame(&source, &info) != cmResultSuccess)
        return std::nullopt;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid ||
        info.iFrameSizeInBytes <= 0)
        return std::nullopt;

    AccessUnitPacker packer;
    for (int i = 0; i < info.iLayerNum; ++i) {
        const SLayerBSInfo& layer = info.sLayerInfo[i];
        std::size_t bytes = 0;
        for (int n = 0; n < layer.iNalCount; ++n)
            bytes += std::size_t(layer.pNalLengthInByte[n]);
        packer.add({layer.pBsBuf, bytes});
    }
    AccessUnit unit = packer.finish();
    if (unit.payload.isEmpty())
        return std::nullopt;

    limit_.sent(time, std::int64_t(unit.payload.size() + unit.sps.size() + unit.pps.size()), unit.idr);
    ++framesSinceKeyframe_;
    if (unit.idr) {
        lastKeyframeAt_ = time;
        framesSinceKeyframe_ = 0;
    }
    return unit;
}

}  // namespace qm::video
