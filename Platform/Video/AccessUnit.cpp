#include "Platform/Video/AccessUnit.h"

#include <cstring>

namespace qm::video {

namespace {

// Position of the next 00 00 01 at or after `from`, or `bytes.size()`.
std::size_t nextStartCode(std::span<const std::uint8_t> bytes, std::size_t from)
{
    for (std::size_t i = from; i + 2 < bytes.size(); ++i) {
        if (bytes[i + 2] > 1) {
            i += 2;  // no start code can end here or at the next byte
            continue;
        }
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            return i;
    }
    return bytes.size();
}

void appendBigEndian32(QByteArray& out, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

}  // namespace

void AccessUnitPacker::add(std::span<const std::uint8_t> annexB)
{
    std::size_t start = nextStartCode(annexB, 0);
    while (start < annexB.size()) {
        const std::size_t begin = start + 3;
        start = nextStartCode(annexB, begin);
        std::size_t end = start;
        // Zero bytes before a start code belong to it (a 4-byte start code, trailing zeros).
        while (end > begin && annexB[end - 1] == 0)
            --end;
        if (end > begin)
            addNal(annexB.subspan(begin, end - begin));
    }
}

void AccessUnitPacker::addNal(std::span<const std::uint8_t> nal)
{
    const int type = nal::type(nal[0]);
    const auto* data = reinterpret_cast<const char*>(nal.data());
    if (type == nal::sps) {
        unit_.sps = QByteArray(data, qsizetype(nal.size()));
        return;
    }
    if (type == nal::pps) {
        unit_.pps = QByteArray(data, qsizetype(nal.size()));
        return;
    }
    if (nal::isVideo(type)) {
        sawVideo_ = true;
        sawReference_ = sawReference_ || nal::refIdc(nal[0]) != 0;
        unit_.idr = unit_.idr || type == nal::idrSlice;
    }
    appendBigEndian32(unit_.payload, std::uint32_t(nal.size()));
    unit_.payload.append(data, qsizetype(nal.size()));
}

AccessUnit AccessUnitPacker::finish()
{
    unit_.droppable = sawVideo_ && !sawReference_;
    AccessUnit unit = std::move(unit_);
    *this = AccessUnitPacker();
    return unit;
}

AccessUnit packAnnexB(std::span<const std::uint8_t> annexB)
{
    AccessUnitPacker packer;
    packer.add(annexB);
    return packer.finish();
}

bool forEachLengthPrefixedNal(std::span<const std::uint8_t> payload,
                              const std::function<void(std::span<const std::uint8_t>)>& visit)
{
    std::size_t at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < 4)
            return false;
        const std::size_t length = std::size_t(payload[at]) << 24 | std::size_t(payload[at + 1]) << 16 |
                                   std::size_t(payload[at + 2]) << 8 | std::size_t(payload[at + 3]);
        at += 4;
        if (length == 0 || length > payload.size() - at || nal::forbiddenBit(payload[at]))
            return false;
        visit(payload.subspan(at, length));
        at += length;
    }
    return true;
}

bool holdsStartCode(std::span<const std::uint8_t> nal)
{
    // Data that ends in zeros (cabac_zero_words) is closed with an 03; a 00 at the end would be
    // taken for a byte stream's trailing zeros.
    if (!nal.empty() && nal.back() == 0)
        return true;
    // Sixteen positions at a time, each tested as the first of three bytes: the same cost for
    // any data, even a unit that is all zeros and escapes (a byte-by-byte search for zeros would
    // stop at every third byte there).
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    const std::uint8_t* const data = nal.data();
    const std::size_t size = nal.size();
    std::size_t at = 0;
    for (; at + 18 <= size; at += 16) {
        Bytes16 first, second, third;
        std::memcpy(&first, data + at, 16);
        std::memcpy(&second, data + at + 1, 16);
        std::memcpy(&third, data + at + 2, 16);
        const auto found = (first == 0) & (second == 0) & (third <= 2);
        std::uint64_t lanes[2];
        std::memcpy(lanes, &found, 16);
        if ((lanes[0] | lanes[1]) != 0)
            return true;
    }
    for (; at + 2 < size; ++at) {
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] <= 2)
            return true;
    }
    return false;
}

}  // namespace qm::video
