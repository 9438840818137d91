/*
 * Works out light or dark, and reduce motion, from three sources held in fields. These are the
 * environment overrides (read at construction or in reloadOverrides), the portal's latest opinion,
 * and the palette's scheme, refreshed on palette-change events. recompute combines them after any
 * one of them moves and emits changed only when the combined scheme or motion flag differs from
 * the cached pair, so repeated identical answers stay silent. The shared instance is parented to
 * the application and repaints every widget on each change.
 */
#include "Platform/Appearance/Appearance.h"

#include "Platform/Appearance/DesktopAppearancePortal.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace qm {

namespace {

const QString appearanceVariable = QStringLiteral("QUILLIMARCH_APPEARANCE");
const QString reduceMotionVariable = QStringLiteral("QUILLIMARCH_REDUCE_MOTION");

ColorScheme schemeOfPalette()
{
    // Without a GUI application there is no palette to read, so light is assumed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ColorScheme::light;
    const QPalette palette = QGuiApplication::palette();
    // Dark when the window background is darker than its text; for example, lightness 30 against
    // 220 gives dark.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? ColorScheme::dark
               : ColorScheme::light;
}

Appearance::Opinion readOverrides(const QProcessEnvironment& environment)
{
    Appearance::Opinion opinion;
    const QString scheme = environment.value(appearanceVariable);
    opinion.scheme = parseAppearanceOverride(scheme);
    // A set but unreadable value warns and leaves the field empty, so the next source decides; an
    // unset or empty variable stays silent.
    if (!scheme.isEmpty() && !opinion.scheme)
        qWarning("QUILLIMARCH_APPEARANCE=%s is not understood: use light or dark", qPrintable(scheme));
    const QString motion = environment.value(reduceMotionVariable);
    opinion.reduceMotion = parseReduceMotionOverride(motion);
    if (!motion.isEmpty() && !opinion.reduceMotion)
        qWarning("QUILLIMARCH_REDUCE_MOTION=%s is not understood: use 0 or 1", qPrintable(motion));
    return opinion;
}

}  // namespace

std::optional<ColorScheme> parseAppearanceOverride(const QString& value)
{
    // Surrounding spaces and letter case are ignored, so " Dark " parses as dark.
    const QString text = value.trimmed().toLower();
    if (text == QLatin1String("light"))
        return ColorScheme::light;
    if (text == QLatin1String("dark"))
        return ColorScheme::dark;
    return std::nullopt;
}

std::optional<bool> parseReduceMotionOverride(const QString& value)
{
    // Only an exact "0" or "1" after trimming counts; "true" or "yes" are not understood.
    const QString text = value.trimmed();
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

Appearance& Appearance::shared()
{
    // Built once, on the first call, by a static initialiser; askDesktop is true here, so the
    // portal is asked.
    static Appearance* instance = [] {
        auto* made = new Appearance(QProcessEnvironment::systemEnvironment(), true, QCoreApplication::instance());
        // A change repaints what is on screen; no view is rebuilt.
        QObject::connect(made, &Appearance::changed, made, [] {
            if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                return;
            const auto widgets = QApplication::allWidgets();
            for (QWidget* widget : widgets)
                widget->update();
        });
        return made;
    }();
    return *instance;
}

Appearance::Appearance(const QProcessEnvironment& environment, bool askDesktop, QObject* parent)
    : QObject(parent), overrides_(readOverrides(environment)), palette_(schemeOfPalette())
{
    // The filter lets eventFilter see the application's palette-change events.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Computed before the portal exists so the cached answer is usable at once; the desktop's
    // opinion arrives later through desktopAnswered.
    recompute();
    if (askDesktop)
        portal_ = new DesktopAppearancePortal([this](const Opinion& desktop) { desktopAnswered(desktop); }, this);
}

Appearance::~Appearance()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void Appearance::reloadOverrides(const QProcessEnvironment& environment)
{
    overrides_ = readOverrides(environment);
    recompute();
}

Appearance::Opinion Appearance::combine(const Opinion& overrides, const Opinion& desktop, ColorScheme palette)
{
    Opinion result;
    // Example: with no override, the desktop saying dark and the palette light, the result is
    // dark; with neither of the first two set, the palette decides, so the scheme is always
    // present.
    result.scheme = overrides.scheme ? overrides.scheme : desktop.scheme ? desktop.scheme : palette;
    // Reduce motion is off unless the override or the desktop sets it; both result fields are
    // therefore always set, which recompute relies on when it dereferences them.
    result.reduceMotion = overrides.reduceMotion ? overrides.reduceMotion
                        : desktop.reduceMotion   ? desktop.reduceMotion
                                                 : false;
    return result;
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        palette_ = schemeOfPalette();
        recompute();
    }
    // Returns the base class's answer, so the palette event still reaches its receivers.
    return QObject::eventFilter(watched, event);
}

void Appearance::desktopAnswered(const Opinion& desktop)
{
    desktop_ = desktop;
    recompute();
}

void Appearance::recompute()
{
    const Opinion result = combine(overrides_, desktop_, palette_);
    const ColorScheme scheme = *result.scheme;
    const bool reduceMotion = *result.reduceMotion;
    // Nothing is emitted when the combined answer equals the cached one.
    if (scheme == scheme_ && reduceMotion == reduceMotion_)
        return;
    scheme_ = scheme;
    reduceMotion_ = reduceMotion;
    emit changed();
}

}  // namespace qm
