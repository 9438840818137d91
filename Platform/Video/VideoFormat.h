#pragma once
// An H.264 format description: the parameter sets it was built from, the decoder
// configuration record (avcC) that FFmpeg takes as extradata, and the picture size.
// Payloads in this format are NAL units with 4-byte big-endian length prefixes.

#include <QByteArray>
#include <QSize>

#include <memory>

namespace qm::video {

class VideoFormat {
public:
    // Nothing when the SPS does not parse, the PPS is not a PPS, either holds a start code
    // (see holdsStartCode()) or either is too long for the configuration record.
    static std::shared_ptr<const VideoFormat> make(const QByteArray& sps, const QByteArray& pps);

    const QByteArray& sps() const { return sps_; }
    const QByteArray& pps() const { return pps_; }
    const QByteArray& decoderConfig() const { return avcC_; }
    QSize size() const { return size_; }

    // Same parameter sets, byte for byte.
    bool sameAs(const VideoFormat& other) const { return sps_ == other.sps_ && pps_ == other.pps_; }

private:
    VideoFormat(QByteArray sps, QByteArray pps, QByteArray avcC, QSize size)
        : sps_(std::move(sps)), pps_(std::move(pps)), avcC_(std::move(avcC)), size_(size) {}

    QByteArray sps_;
    QByteArray pps_;
    QByteArray avcC_;
    QSize size_;
};

}  // namespace qm::video
