#pragma once
// Reads the picture size out of an H.264 sequence parameter set. The decoder reports the size
// only after it has decoded a frame; the receiver needs it as soon as the parameter sets arrive.

#include <QSize>

#include <cstdint>
#include <optional>
#include <span>

namespace qm::video {

struct SpsInfo {
    int profile = 0;        // profile_idc
    int level = 0;          // level_idc
    int chromaFormat = 1;   // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    QSize size;             // the displayed size: coded macroblocks minus the cropping window
};

// `unit` is one complete SPS NAL unit, header byte included, without a start code or length
// prefix. Returns nothing when it is not an SPS, is cut short, or describes an unusable size
// (none, or over 4096 pixels on either side).
std::optional<SpsInfo> parseSps(std::span<const std::uint8_t> unit);

}  // namespace qm::video
