// Colour tokens, text styles, fonts, symbols and the appearance they follow.

#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/ColorMix.h"
#include "App/DesignSystem/Theme/Fonts.h"
#include "App/DesignSystem/Theme/Symbols.h"
#include "Platform/Appearance/Appearance.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace qm {
namespace {

// One row of expected token values: the name shown in the trace, the light and dark colours as
// 0xRRGGBB with alpha masked off, and one opacity shared by both schemes.
struct TokenCase {
    const char* name;
    DynamicColor token;
    QRgb light;
    QRgb dark;
    double opacity;
};

TEST(Cockpit, EveryTokenResolvesToItsLightAndDarkValue)
{
    // Hairline is the only token with an opacity below 1: black at 0.1 in light, and white at 0.1
    // in dark.
    const TokenCase cases[] = {
        {"canvas", Cockpit::canvas, 0xF5F5F6, 0x07080A, 1},
        {"surface", Cockpit::surface, 0xFFFFFF, 0x0D0D0D, 1},
        {"surfaceElevated", Cockpit::surfaceElevated, 0xECECED, 0x131313, 1},
        {"hairline", Cockpit::hairline, 0x000000, 0xFFFFFF, 0.1},
        {"ink", Cockpit::ink, 0x18191A, 0xF4F4F6, 1},
        {"inkSoft", Cockpit::inkSoft, 0x6A6B6C, 0x9C9C9D, 1},
        {"accent", Cockpit::accent, 0xE5484D, 0xFF6363, 1},
        {"notice", Cockpit::notice, 0x0B84C4, 0x57C1FF, 1},
        {"danger", Cockpit::danger, 0xC2410C, 0xFF8B3D, 1},
        {"keycapTop", Cockpit::keycapTop, 0xFFFFFF, 0x161616, 1},
        {"keycapBottom", Cockpit::keycapBottom, 0xF0F0F0, 0x0D0D0D, 1},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor light = c.token.resolve(ColorScheme::light);
        const QColor dark = c.token.resolve(ColorScheme::dark);
        // rgb() puts alpha in the top byte, so masking with 0xFFFFFF leaves only the three colour
        // channels for comparison.
        EXPECT_EQ(light.rgb() & 0xFFFFFF, c.light);
        EXPECT_EQ(dark.rgb() & 0xFFFFFF, c.dark);
        EXPECT_NEAR(light.alphaF(), c.opacity, 1e-3);
        EXPECT_NEAR(dark.alphaF(), c.opacity, 1e-3);
        // QColor equality also compares the colour spec, so a token held as HSV or another spec
        // would differ from its own RGB conversion.
        EXPECT_EQ(light, light.toRgb()) << "tokens are plain RGB colours";
    }
}

TEST(Cockpit, AFainterShadeMultipliesTheOpacityAndKeepsBothValues)
{
    const DynamicColor faint = Cockpit::inkSoft.opacity(0.55);
    EXPECT_NEAR(faint.resolve(ColorScheme::dark).alphaF(), 0.55, 1e-3);
    EXPECT_EQ(faint.resolve(ColorScheme::dark).rgb() & 0xFFFFFF, 0x9C9C9Du);
    EXPECT_NEAR(Cockpit::hairline.opacity(0.5).resolve(ColorScheme::light).alphaF(), 0.05, 1e-3);
}

TEST(Cockpit, HairlineOnSurfaceIsAFaintDarkLineInLightAndFaintLightLineInDark)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The surface colour is filled first, then hairline is painted over it, so the pixel read
        // back is the line as it shows on a surface.
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Cockpit::surface.resolve(scheme));
        // The temporary QPainter is destroyed at the end of this statement, which ends painting
        // before the pixel is read.
        QPainter(&image).fillRect(image.rect(), Cockpit::hairline.resolve(scheme));
        // Light: white has lightness 255, and 10% black over it comes to about 230, inside the 40
        // band below. Dark: 0x0D0D0D has lightness 13, and 10% white over it comes to about 37,
        // inside the 40 band above.
        const int surface = Cockpit::surface.resolve(scheme).lightness();
        const int line = QColor(image.pixel(1, 1)).lightness();
        if (scheme == ColorScheme::light) {
            EXPECT_LT(line, surface);
            EXPECT_GT(line, surface - 40);
        } else {
            EXPECT_GT(line, surface);
            EXPECT_LT(line, surface + 40);
        }
    }
}

TEST(Cockpit, EyebrowKeepsTheTextAndUsesTrackedMonospacedCaption2)
{
    const StyledText eyebrow = Cockpit::eyebrow(QStringLiteral("Viewers Mixed"));
    EXPECT_EQ(eyebrow.text, QStringLiteral("Viewers Mixed"));
    EXPECT_EQ(eyebrow.font.capitalization(), QFont::MixedCase);
    EXPECT_EQ(eyebrow.font.pixelSize(), 10);
    EXPECT_EQ(eyebrow.font.weight(), QFont::Medium);
    EXPECT_EQ(eyebrow.font.letterSpacingType(), QFont::AbsoluteSpacing);
    // 1.2 px is held as 77/64 = 1.203125, so the tolerance of one 1/64 step accepts it.
    EXPECT_NEAR(eyebrow.font.letterSpacing(), 1.2, 1.0 / 64);  // stored in 1/64 pixels
    // QFontInfo reports the family actually matched, so this fails if the bundled monospaced font
    // is not loaded and a fallback is chosen.
    EXPECT_EQ(QFontInfo(eyebrow.font).family(), Fonts::jetBrainsMono);
}

TEST(ColorMix, BlendsEveryChannelAndKeepsAnOvershootInsideWhatAColourHolds)
{
    // from has alpha 0 and to has alpha 1, so alpha is blended like the colour channels. Blue is 1
    // at both ends and stays 1 for every t.
    const QColor from = QColor::fromRgbF(0.2f, 0.4f, 1.0f, 0.0f);
    const QColor to = QColor::fromRgbF(0.6f, 0.0f, 1.0f, 1.0f);
    struct Case {
        double t;
        QColor expected;
    };
    // t outside [0, 1] extrapolates, then clamps each channel to [0, 1]. At 1.5, red is 0.2 + 1.5
    // × 0.4 = 0.8, while green (−0.2) and alpha (1.5) clamp to 0 and 1; at −1, red clamps to 0,
    // green is 0.8 and alpha 0.
    const Case cases[] = {{0, from}, {1, to}, {0.5, QColor::fromRgbF(0.4f, 0.2f, 1.0f, 0.5f)},
                          {1.5, QColor::fromRgbF(0.8f, 0.0f, 1.0f, 1.0f)}, {-1, QColor::fromRgbF(0.0f, 0.8f, 1.0f, 0.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const QColor mixed = mixColors(from, to, c.t);
        EXPECT_NEAR(mixed.redF(), c.expected.redF(), 1e-3);
        EXPECT_NEAR(mixed.greenF(), c.expected.greenF(), 1e-3);
        EXPECT_NEAR(mixed.blueF(), c.expected.blueF(), 1e-3);
        EXPECT_NEAR(mixed.alphaF(), c.expected.alphaF(), 1e-3);
    }
}

TEST(TextStyles, SizesWeightsAndDesigns)
{
    const std::pair<TextStyle, int> sizes[] = {
        {TextStyle::largeTitle, 26}, {TextStyle::title2, 17}, {TextStyle::title3, 15}, {TextStyle::headline, 13},
        {TextStyle::body, 13},       {TextStyle::callout, 12}, {TextStyle::subheadline, 11},
        {TextStyle::footnote, 10},   {TextStyle::caption, 10}, {TextStyle::caption2, 10},
    };
    for (auto [style, size] : sizes) {
        EXPECT_EQ(textFont(style).pixelSize(), size);
        // Of the default weights, only headline is DemiBold; every other style is Normal.
        EXPECT_EQ(textFont(style).weight(), style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
    }
    // An explicit weight overrides the style's default.
    EXPECT_EQ(textFont(TextStyle::body, QFont::DemiBold).weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(textFont(TextStyle::body)).family(), Fonts::inter);
    EXPECT_EQ(QFontInfo(textFont(TextStyle::caption, QFont::Medium, FontDesign::monospaced)).family(), Fonts::jetBrainsMono);
    EXPECT_EQ(QFontInfo(textFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif)).family(), Fonts::serif);
}

TEST(Fonts, EveryFontFileLoads)
{
    // load() returns an empty collection when every font file loaded; the system font must also
    // cover a plain Latin letter.
    EXPECT_TRUE(Fonts::load().isEmpty());
    EXPECT_TRUE(QRawFont::fromFont(systemFont(13, QFont::Normal)).supportsCharacter(QChar('A')));
    // The reactions' emoji come from the colour emoji font.
    QFont emoji(Fonts::emoji);
    EXPECT_EQ(QFontInfo(emoji).family(), Fonts::emoji);
    // The emoji family must be matched by name and must cover one of the reaction code points.
    EXPECT_TRUE(QRawFont::fromFont(emoji).supportsCharacter(char32_t(0x270B)));
}

TEST(Symbols, EveryNameTheInterfaceUsesMapsToAGlyphItsFontHas)
{
    const QStringList used = {
        "waveform.path.ecg", "ipad.and.iphone", "plus.rectangle.on.rectangle", "minus.rectangle",
        "square.stack.3d.up", "eye", "ellipsis.circle", "trash", "doc.on.doc", "square.and.arrow.down",
        "rectangle.on.rectangle", "play.rectangle", "bubble.and.pencil", "smallcircle.filled.circle",
        "scribble", "cursorarrow.click", "eraser", "chevron.down", "person.crop.circle.badge.xmark",
        "wifi", "eye.slash", "checkmark.circle.fill", "cursorarrow", "display",
    };
    const QStringList names = symbolNames();
    // The interface's list and symbolNames() must match as sets, so a name added to only one of
    // them fails here.
    EXPECT_EQ(QSet<QString>(used.begin(), used.end()), QSet<QString>(names.begin(), names.end()));
    QSet<char32_t> seen;
    for (const QString& name : used) {
        SCOPED_TRACE(name.toStdString());
        const auto glyph = symbolGlyph(name);
        ASSERT_TRUE(glyph);
        const QFont font = symbolFont(*glyph, 13);
        EXPECT_EQ(QFontInfo(font).family(), glyph->family);
        EXPECT_TRUE(QRawFont::fromFont(font).supportsCharacter(glyph->codePoint));
        // seen collects code points across names, so two names mapped to the same glyph fail.
        EXPECT_FALSE(seen.contains(glyph->codePoint)) << "two names share one glyph";
        seen.insert(glyph->codePoint);
    }
    // These two names are checked to come from a different family than the one they would
    // otherwise default to.
    EXPECT_EQ(symbolGlyph("eraser")->family, Fonts::fontAwesome);
    EXPECT_EQ(symbolGlyph("cursorarrow")->family, Fonts::fontAwesome);
    // An unknown name yields an empty optional rather than a fallback glyph.
    EXPECT_FALSE(symbolGlyph("no.such.symbol"));
}

TEST(Symbols, ASymbolIsPaintedInItsColourAndAnUnknownNameDrawsNothing)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintSymbol(painter, image.rect(), QStringLiteral("trash"), 16, QColor(255, 0, 0));
    }
    // Counts fully opaque pure-red pixels. More than 40 of the 1600 means the glyph's body was
    // filled, not just its antialiased edges.
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            red += qAlpha(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) == 255;
    EXPECT_GT(red, 40);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintSymbol(painter, image.rect(), QStringLiteral("no.such.symbol"), 16, QColor(255, 0, 0));
    }
    // The lambda builds a fresh transparent image of the same size and format; QImage equality
    // compares every pixel.
    EXPECT_EQ(image, [] { QImage blank(40, 40, QImage::Format_ARGB32_Premultiplied); blank.fill(Qt::transparent); return blank; }());
}

// --- appearance -------------------------------------------------------------------------------

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values)
{
    // Builds an environment from Latin-1 pairs only, so the tests never read the process's real
    // variables.
    QProcessEnvironment env;
    for (auto [name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

TEST(Appearance, OverridesAreParsedStrictly)
{
    EXPECT_EQ(parseAppearanceOverride("dark"), ColorScheme::dark);
    // Parsing ignores surrounding spaces and letter case, but rejects an unknown word or an empty
    // string. The reduce-motion switch accepts only "1" and "0".
    EXPECT_EQ(parseAppearanceOverride(" Light "), ColorScheme::light);
    EXPECT_FALSE(parseAppearanceOverride("dim"));
    EXPECT_FALSE(parseAppearanceOverride(""));
    EXPECT_EQ(parseReduceMotionOverride("1"), true);
    EXPECT_EQ(parseReduceMotionOverride("0"), false);
    EXPECT_FALSE(parseReduceMotionOverride("yes"));
}

TEST(Appearance, TheOverrideWinsThenTheDesktopThenThePalette)
{
    using O = Appearance::Opinion;
    const O none;
    const O dark{ColorScheme::dark, true};
    const O light{ColorScheme::light, false};
    // With no opinion from the override or the desktop, the scheme comes from the palette argument
    // and reduce motion defaults to false.
    EXPECT_EQ(Appearance::combine(none, none, ColorScheme::dark), (O{ColorScheme::dark, false}));
    EXPECT_EQ(Appearance::combine(none, dark, ColorScheme::light), dark);
    EXPECT_EQ(Appearance::combine(light, dark, ColorScheme::dark), light);
    // Each field is chosen on its own: here the scheme comes from the desktop and reduce motion
    // from the override.
    EXPECT_EQ(Appearance::combine(O{std::nullopt, true}, O{ColorScheme::dark, std::nullopt}, ColorScheme::light),
              (O{ColorScheme::dark, true}));
}

TEST(Appearance, ReadsTheEnvironmentOverrides)
{
    Appearance appearance(environment({{"QUILLIMARCH_APPEARANCE", "dark"}, {"QUILLIMARCH_REDUCE_MOTION", "1"}}), false);
    EXPECT_TRUE(appearance.isDark());
    EXPECT_TRUE(appearance.reduceMotion());
    QSignalSpy changed(&appearance, &Appearance::changed);
    // Reloading identical values emits nothing. Dropping the reduce-motion variable later resets
    // it to false, and that change shares the one changed signal with the scheme change.
    appearance.reloadOverrides(environment({{"QUILLIMARCH_APPEARANCE", "dark"}, {"QUILLIMARCH_REDUCE_MOTION", "1"}}));
    EXPECT_EQ(changed.count(), 0);  // nothing changed, nothing announced
    appearance.reloadOverrides(environment({{"QUILLIMARCH_APPEARANCE", "light"}}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_FALSE(appearance.reduceMotion());
}

TEST(Appearance, FollowsTheApplicationPaletteWithoutOverride)
{
    // The application palette is process-wide, so it is saved here and restored at the end for the
    // tests that follow.
    const QPalette original = QApplication::palette();
    Appearance appearance(QProcessEnvironment(), false);
    QSignalSpy changed(&appearance, &Appearance::changed);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QApplication::setPalette(dark);
    // The check follows setPalette directly, with no event processing, so the new palette must be
    // seen during that call.
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(changed.count(), 1);
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QApplication::setPalette(light);
    EXPECT_FALSE(appearance.isDark());
    QApplication::setPalette(original);
}

class SurfaceSwatch : public QWidget {
public:
    // Counts paint events so the test can tell a repaint caused by an appearance change.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        // fillRect receives the token itself rather than a fixed colour, so each paint resolves it
        // against the current appearance.
        QPainter(this).fillRect(rect(), Cockpit::surface);
    }
};

TEST(Appearance, SwitchingRepaintsALiveWidgetWithTheOtherValues)
{
    // The shared instance is the one that painting follows. It is reset to the real environment at
    // the end so later tests see the normal overrides.
    Appearance& appearance = Appearance::shared();
    appearance.reloadOverrides(environment({{"QUILLIMARCH_APPEARANCE", "light"}}));
    SurfaceSwatch swatch;
    swatch.resize(20, 20);
    swatch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));
    EXPECT_EQ(swatch.grab().toImage().pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);

    const int before = swatch.paints;
    appearance.reloadOverrides(environment({{"QUILLIMARCH_APPEARANCE", "dark"}}));
    // QTRY_VERIFY runs the event loop until the repaint arrives. The widget is never recreated, so
    // only the appearance change can cause it.
    QTRY_VERIFY(swatch.paints > before);  // repainted by the change alone, not rebuilt
    EXPECT_EQ(swatch.grab().toImage().pixel(5, 5) & 0xFFFFFF, 0x0D0D0Du);
    appearance.reloadOverrides(QProcessEnvironment::systemEnvironment());
}

}  // namespace
}  // namespace qm
