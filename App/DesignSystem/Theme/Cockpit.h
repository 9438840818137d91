#pragma once
// The interface's colours and its one shared text style. Every colour a screen paints comes
// from one of these tokens (a fainter shade is a token with `.opacity(x)` at the point of use).

#include "App/DesignSystem/Theme/DynamicColor.h"
#include "App/DesignSystem/Theme/TextStyle.h"

#include <QString>

namespace qm {

class Cockpit {
public:
    Cockpit() = delete;

    static const DynamicColor canvas;           // window background, base of the backdrop
    static const DynamicColor surface;          // fill of plates, cards, map tiles
    static const DynamicColor surfaceElevated;  // raised fill: the primary button
    static const DynamicColor hairline;         // every 1-point border
    static const DynamicColor ink;              // primary text and icons
    static const DynamicColor inkSoft;          // secondary text, captions, eyebrows
    static const DynamicColor accent;           // tint, selection, badges, backdrop glow
    static const DynamicColor notice;           // informational highlights
    static const DynamicColor danger;           // warnings
    static const DynamicColor keycapTop;        // top of the keycap gradient
    static const DynamicColor keycapBottom;     // bottom of the keycap gradient

    // The small upper label that heads a group of controls: caption 2, monospaced, medium,
    // tracked 1.2. Shown verbatim: it sets no colour and never changes letter case.
    static StyledText eyebrow(const QString& text);

private:
    static constexpr DynamicColor dynamic(std::uint32_t light, std::uint32_t dark, double opacity)
    {
        return DynamicColor(light, dark, opacity);
    }
};

inline constexpr DynamicColor Cockpit::canvas = Cockpit::dynamic(0xF5F5F6, 0x07080A, 1);
inline constexpr DynamicColor Cockpit::surface = Cockpit::dynamic(0xFFFFFF, 0x0D0D0D, 1);
inline constexpr DynamicColor Cockpit::surfaceElevated = Cockpit::dynamic(0xECECED, 0x131313, 1);
inline constexpr DynamicColor Cockpit::hairline = Cockpit::dynamic(0x000000, 0xFFFFFF, 0.1);
inline constexpr DynamicColor Cockpit::ink = Cockpit::dynamic(0x18191A, 0xF4F4F6, 1);
inline constexpr DynamicColor Cockpit::inkSoft = Cockpit::dynamic(0x6A6B6C, 0x9C9C9D, 1);
inline constexpr DynamicColor Cockpit::accent = Cockpit::dynamic(0xE5484D, 0xFF6363, 1);
inline constexpr DynamicColor Cockpit::notice = Cockpit::dynamic(0x0B84C4, 0x57C1FF, 1);
inline constexpr DynamicColor Cockpit::danger = Cockpit::dynamic(0xC2410C, 0xFF8B3D, 1);
inline constexpr DynamicColor Cockpit::keycapTop = Cockpit::dynamic(0xFFFFFF, 0x161616, 1);
inline constexpr DynamicColor Cockpit::keycapBottom = Cockpit::dynamic(0xF0F0F0, 0x0D0D0D, 1);

}  // namespace qm
