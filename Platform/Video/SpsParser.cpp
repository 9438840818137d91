/*
 * Reads an H.264 sequence parameter set for its profile, level, chroma format and shown picture
 * size. The NAL payload is first stripped of emulation-prevention bytes, then read field by field
 * in the standard's order by a bit reader that yields zeros and flags failure past the end. Ids,
 * counts and bit depths are range-checked so that malformed input ends the parse; fields not
 * needed are read and dropped. The size comes from the macroblock counts minus the cropping, in
 * chroma units, capped at `kMaxSide` per coded side.
 */
#include "Platform/Video/SpsParser.h"

#include "Platform/Video/AccessUnit.h"

#include <vector>

namespace qm::video {

namespace {

// Largest picture we accept on either side, in pixels as coded: a host sends at most 1920
// wide, so anything beyond is damage or hostile, and would cost the decoder its memory.
constexpr std::uint64_t kMaxSide = 4096;

// Bits of an RBSP (emulation-prevention bytes already removed). Reading past the end sets
// `failed` and yields zeros, so the parser checks once per step instead of at every bit.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }

    std::uint32_t bit()
    {
        if (pos_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        // Bits are read most significant first: position 10 is byte 1, shifted right by 7 − 2 = 5.
        const std::uint32_t value = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return value;
    }

    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 1) | bit();
        return value;
    }

    // Unsigned Exp-Golomb code; more than 31 leading zeros cannot be a legal value here.
    std::uint32_t ue()
    {
        int zeros = 0;
        // `bit()` returns 0 once the data runs out, so the `failed_` check ends the loop at once
        // instead of counting on to 32.
        while (bit() == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        if (zeros == 0)
            return 0;
        // 2^zeros − 1 plus the next `zeros` bits: 00101 has two zeros, giving 3 + 01 = 4.
        return ((1u << zeros) - 1u) + bits(zeros);
    }

    std::int32_t se()
    {
        // Odd codes are positive, even ones negative: 1 → 1, 2 → −1, 3 → 2, 0 → 0.
        const std::uint32_t code = ue();
        const auto magnitude = std::int32_t((code + 1) / 2);
        return (code & 1u) ? magnitude : -magnitude;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> out;
    out.reserve(payload.size());
    int zeros = 0;
    for (std::uint8_t byte : payload) {
        // After two zero bytes a 3 is an emulation-prevention byte; it is dropped and the zero
        // count restarts, so 00 00 03 01 becomes 00 00 01.
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

bool hasChromaInfo(int profile)
{
    switch (profile) {
    // Only these profile_idc values carry the chroma format, bit depth and scaling matrix fields.
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

void skipScalingList(BitReader& in, int size)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !in.failed(); ++j) {
        // Once `next` reaches 0 the rest of the list repeats `last` and reads no bits.
        if (next != 0) {
            const std::int32_t delta = in.se();
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

}  // namespace

std::optional<SpsInfo> parseSps(std::span<const std::uint8_t> unit)
{
    // Four bytes at least: the NAL header, then profile, constraint flags and level. The forbidden
    // zero bit must be clear.
    if (unit.size() < 4 || nal::type(unit[0]) != nal::sps || (unit[0] & 0x80) != 0)
        return std::nullopt;
    // `subspan(1)` skips the NAL header byte.
    const auto rbsp = unescape(unit.subspan(1));
    BitReader in(rbsp);

    SpsInfo info;
    info.profile = int(in.bits(8));
    in.bits(8);  // constraint flags and reserved bits
    info.level = int(in.bits(8));
    if (in.ue() > 31)
        return std::nullopt;  // seq_parameter_set_id

    bool separateColourPlanes = false;
    if (hasChromaInfo(info.profile)) {
        const std::uint32_t chroma = in.ue();
        if (chroma > 3)
            return std::nullopt;
        info.chromaFormat = int(chroma);
        if (chroma == 3)
            separateColourPlanes = in.bit() != 0;
        // Each depth minus 8 must be at most 6.
        if (in.ue() > 6 || in.ue() > 6)
            return std::nullopt;  // bit depths
        in.bit();  // qpprime_y_zero_transform_bypass_flag
        if (in.bit()) {  // seq_scaling_matrix_present_flag
            // 4:4:4 carries 12 lists, others 8; the first six have 16 entries (4×4), the rest 64
            // (8×8).
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !in.failed(); ++i) {
                if (in.bit())
                    skipScalingList(in, i < 6 ? 16 : 64);
            }
        }
    }

    if (in.ue() > 12)
        return std::nullopt;  // log2_max_frame_num_minus4
    const std::uint32_t pocType = in.ue();
    if (pocType == 0) {
        if (in.ue() > 12)
            return std::nullopt;  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        in.bit();
        in.se();
        in.se();
        const std::uint32_t cycle = in.ue();
        if (cycle > 255)
            return std::nullopt;
        for (std::uint32_t i = 0; i < cycle && !in.failed(); ++i)
            in.se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    in.ue();   // max_num_ref_frames
    in.bit();  // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t widthMbs = in.ue() + 1;
    const std::uint32_t heightMapUnits = in.ue() + 1;
    const bool frameMbsOnly = in.bit() != 0;
    if (!frameMbsOnly)
        in.bit();  // mb_adaptive_frame_field_flag
    in.bit();      // direct_8x8_inference_flag
    std::uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (in.bit()) {
        cropLeft = in.ue();
        cropRight = in.ue();
        cropTop = in.ue();
        cropBottom = in.ue();
    }
    // This one check covers every read above, as reads past the end only yield zeros.
    if (in.failed())
        return std::nullopt;
    const std::uint32_t fieldFactor = frameMbsOnly ? 1 : 2;
    const int chromaArrayType = separateColourPlanes ? 0 : info.chromaFormat;
    // For 4:2:0 frames both crop units are 2; fields double the vertical one.
    const std::uint32_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const std::uint32_t subHeight = chromaArrayType == 1 ? 2 : 1;
    const std::uint32_t cropUnitX = chromaArrayType == 0 ? 1 : subWidth;
    const std::uint32_t cropUnitY = (chromaArrayType == 0 ? 1 : subHeight) * fieldFactor;

    // 1920×1080: 120 macroblocks → 1920; 68 → 1088, minus a bottom crop of 4 × 2 = 8 → 1080.
    const std::uint64_t codedWidth = std::uint64_t(widthMbs) * 16;
    const std::uint64_t codedHeight = std::uint64_t(heightMapUnits) * 16 * fieldFactor;
    const std::uint64_t cropX = (std::uint64_t(cropLeft) + cropRight) * cropUnitX;
    const std::uint64_t cropY = (std::uint64_t(cropTop) + cropBottom) * cropUnitY;
    // Checked in 64 bits before cropping, so the sizes cannot wrap and fit an int.
    if (codedWidth > kMaxSide || codedHeight > kMaxSide)
        return std::nullopt;
    // The crop must leave at least one pixel on each side.
    if (cropX >= codedWidth || cropY >= codedHeight)
        return std::nullopt;
    info.size = QSize(int(codedWidth - cropX), int(codedHeight - cropY));
    return info;
}

}  // namespace qm::video
