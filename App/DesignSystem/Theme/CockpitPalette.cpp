/*
 * Lays the colour tokens onto a Qt palette for one appearance, and keeps a window's palette and
 * the process-wide tool-tip palette in step with the appearance. cockpitPalette only maps tokens
 * to roles; followCockpitPalette applies its result once and again on every Appearance::changed
 * signal.
 */
#include "App/DesignSystem/Theme/CockpitPalette.h"

#include "App/DesignSystem/Theme/Cockpit.h"

#include <QToolTip>
#include <QWidget>

namespace qm {

QPalette cockpitPalette(ColorScheme scheme)
{
    // Resolves each token for the requested scheme, not the current one, so a palette can be built
    // for either appearance.
    const auto token = [scheme](const DynamicColor& color) { return color.resolve(scheme); };
    // Built from the button and window colours, so the bevel shades (light, mid, dark) suit them.
    QPalette palette(token(Cockpit::surfaceElevated), token(Cockpit::canvas));
    palette.setColor(QPalette::Window, token(Cockpit::canvas));
    palette.setColor(QPalette::Base, token(Cockpit::surface));
    palette.setColor(QPalette::AlternateBase, token(Cockpit::surfaceElevated));
    palette.setColor(QPalette::Button, token(Cockpit::surfaceElevated));
    palette.setColor(QPalette::ToolTipBase, token(Cockpit::surface));
    for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(text, token(Cockpit::ink));
    palette.setColor(QPalette::PlaceholderText, token(Cockpit::inkSoft));
    palette.setColor(QPalette::Highlight, token(Cockpit::accent));
    palette.setColor(QPalette::HighlightedText, token(Cockpit::surface));
    palette.setColor(QPalette::Link, token(Cockpit::accent));
    palette.setColor(QPalette::LinkVisited, token(Cockpit::accent));
    // The Disabled group overrides only these three text roles; every other disabled role keeps
    // what the constructor derived.
    for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, text, token(Cockpit::inkSoft));
    return palette;
}

void followCockpitPalette(QWidget& window)
{
    // Reads the scheme on each call, so the same lambda serves the first application and every
    // later change.
    const auto apply = [&window] {
        const QPalette palette = cockpitPalette(Appearance::shared().scheme());
        window.setPalette(palette);
        QToolTip::setPalette(palette);
    };
    apply();
    // The window is the connection's context, so the connection ends when the window is destroyed.
    QObject::connect(&Appearance::shared(), &Appearance::changed, &window, apply);
}

}  // namespace qm
