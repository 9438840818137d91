/*
 * Reads a monitor's product name from an EDID block: after checking the length and the fixed
 * header, it scans the descriptor slots for a product-name descriptor and returns its printable
 * text, trimmed.
 */
#include "Platform/Screen/Edid.h"

#include <array>

namespace qm {

std::optional<QString> edidProductName(const QByteArray& edid)
{
    static constexpr std::array<unsigned char, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128)
        return std::nullopt;
    for (std::size_t i = 0; i < header.size(); ++i)
        if (static_cast<unsigned char>(edid[int(i)]) != header[i])
            return std::nullopt;
    // Four 18-byte descriptors; a display descriptor starts with three zero bytes and its tag.
    for (int at = 54; at <= 108; at += 18) {
        const auto byte = [&](int i) { return static_cast<unsigned char>(edid[at + i]); };
        if (byte(0) != 0 || byte(1) != 0 || byte(2) != 0 || byte(3) != 0xFC)
            continue;
        QString name;
        for (int i = 5; i < 18; ++i) {
            const unsigned char c = byte(i);
            // Text stops at a line feed or zero. Other non-printable bytes are dropped, and a name
            // that is blank after trimming moves on to the next slot.
            if (c == 0x0A || c == 0)
                break;
            if (c >= 0x20 && c < 0x7F)
                name += QChar(c);
        }
        name = name.trimmed();
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

}  // namespace qm
