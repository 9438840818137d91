#pragma once
// What the design-system tests share: an appearance for the length of a scope, a plain host
// window with a known background, and colour blending.

#include "Platform/Appearance/Appearance.h"

#include <QColor>
#include <QPalette>
#include <QProcessEnvironment>
#include <QWidget>

namespace qm::test {

// Sets the shared appearance's overrides for the scope, then goes back to the environment's.
class ScopedAppearance {
public:
    explicit ScopedAppearance(const char* scheme, const char* reduceMotion = "0")
    {
        QProcessEnvironment env;
        env.insert("QUILLIMARCH_APPEARANCE", scheme);
        env.insert("QUILLIMARCH_REDUCE_MOTION", reduceMotion);
        Appearance::shared().reloadOverrides(env);
    }
    ~ScopedAppearance() { Appearance::shared().reloadOverrides(QProcessEnvironment::systemEnvironment()); }
    ScopedAppearance(const ScopedAppearance&) = delete;
    ScopedAppearance& operator=(const ScopedAppearance&) = delete;
};

// A top-level widget filled with `background`.
inline void paintBackground(QWidget& host, const QColor& background)
{
    host.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    host.setPalette(palette);
}

// `top` composited over the opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

}  // namespace qm::test
