#pragma once
// The one place that turns an encoder's Annex B output into what a video message carries:
// SPS and PPS taken out into their own fields, every other NAL unit behind a 4-byte big-endian
// length, and the two facts the sender needs about the frame (keyframe, droppable).

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <span>

namespace qm::video {

namespace nal {
constexpr int slice = 1;
constexpr int idrSlice = 5;
constexpr int sps = 7;
constexpr int pps = 8;
constexpr int spsExtension = 13;
constexpr int subsetSps = 15;

inline int type(std::uint8_t header) { return header & 0x1f; }
inline bool forbiddenBit(std::uint8_t header) { return (header & 0x80) != 0; }
inline int refIdc(std::uint8_t header) { return (header >> 5) & 0x3; }
inline bool isVideo(int type) { return type >= slice && type <= idrSlice; }
}  // namespace nal

struct AccessUnit {
    QByteArray sps;      // the last SPS in the unit, empty when it had none
    QByteArray pps;      // the last PPS in the unit, empty when it had none
    QByteArray payload;  // the other NAL units, each after its 4-byte big-endian length
    bool idr = false;    // holds an IDR slice
    // Holds video NAL units and every one of them has nal_ref_idc 0: no other frame refers
    // to this one, so it may be lost.
    bool droppable = false;
};

// Accumulates Annex B chunks (start codes of 3 or 4 bytes) of one access unit.
class AccessUnitPacker {
public:
    void add(std::span<const std::uint8_t> annexB);
    AccessUnit finish();

private:
    void addNal(std::span<const std::uint8_t> nal);

    AccessUnit unit_;
    bool sawVideo_ = false;
    bool sawReference_ = false;
};

// Packs one complete Annex B access unit.
AccessUnit packAnnexB(std::span<const std::uint8_t> annexB);

// Calls `visit` with each NAL unit of a length-prefixed payload, in order. Returns false when
// a length runs past the end or is zero, or a unit's forbidden bit is set (the payload is
// malformed); units before that were visited.
bool forEachLengthPrefixedNal(std::span<const std::uint8_t> payload,
                              const std::function<void(std::span<const std::uint8_t>)>& visit);

// True when a NAL unit holds what emulation prevention keeps out of every one: 00 00 00,
// 00 00 01 or 00 00 02 anywhere, or 00 as its last byte. A decoder ends a unit at such bytes
// and reads what follows them as further units of their own (a start code then parameter sets
// and a slice), whatever length the unit was given. One pass, sixteen bytes a step.
bool holdsStartCode(std::span<const std::uint8_t> nal);

}  // namespace qm::video
