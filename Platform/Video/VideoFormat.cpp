#include "Platform/Video/VideoFormat.h"

#include "Platform/Video/AccessUnit.h"
#include "Platform/Video/SpsParser.h"

#include <span>

namespace qm::video {

namespace {

std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

void appendU16(QByteArray& out, qsizetype value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

}  // namespace

std::shared_ptr<const VideoFormat> VideoFormat::make(const QByteArray& sps, const QByteArray& pps)
{
    const auto info = parseSps(bytesOf(sps));
    if (!info)
        return nullptr;
    if (pps.isEmpty() || nal::type(std::uint8_t(pps[0])) != nal::pps || (pps[0] & 0x80) != 0)
        return nullptr;
    if (sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return nullptr;
    // FFmpeg cuts the record's units at a start code inside them: a set could hide others.
    if (holdsStartCode(bytesOf(sps)) || holdsStartCode(bytesOf(pps)))
        return nullptr;

    // AVCDecoderConfigurationRecord: version 1, profile, compatibility and level copied from
    // the SPS, 4-byte NAL lengths, one SPS, one PPS.
    QByteArray avcC;
    avcC.reserve(11 + sps.size() + pps.size());
    avcC.append(char(1));
    avcC.append(sps[1]);
    avcC.append(sps[2]);
    avcC.append(sps[3]);
    avcC.append(char(0xFC | 3));
    avcC.append(char(0xE0 | 1));
    appendU16(avcC, sps.size());
    avcC.append(sps);
    avcC.append(char(1));
    appendU16(avcC, pps.size());
    avcC.append(pps);

    return std::shared_ptr<const VideoFormat>(new VideoFormat(sps, pps, std::move(avcC), info->size));
}

}  // namespace qm::video
