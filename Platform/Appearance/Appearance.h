#pragma once
// Light or dark, and Reduce Motion, for every window of the process.
//
// Where the answer comes from, first that knows wins:
//   1. the environment: QUILLIMARCH_APPEARANCE=light|dark, QUILLIMARCH_REDUCE_MOTION=0|1;
//   2. the desktop's settings portal (org.freedesktop.portal.Settings), asked asynchronously
//      with a short time-out and followed while it announces changes;
//   3. the application palette (dark when its window colour is darker than its text).
// Painting only ever reads the cached answer; nothing here blocks.

#include <QObject>
#include <QProcessEnvironment>

#include <optional>

namespace qm {

enum class ColorScheme { light, dark };

// Parses QUILLIMARCH_APPEARANCE; absent for an empty or unknown value.
std::optional<ColorScheme> parseAppearanceOverride(const QString& value);
// Parses QUILLIMARCH_REDUCE_MOTION ("0" or "1"); absent for an empty or unknown value.
std::optional<bool> parseReduceMotionOverride(const QString& value);

class DesktopAppearancePortal;

class Appearance : public QObject {
    Q_OBJECT
public:
    // What one source knows; absent fields defer to the next source.
    struct Opinion {
        std::optional<ColorScheme> scheme;
        std::optional<bool> reduceMotion;
        bool operator==(const Opinion&) const = default;
    };

    // The process's appearance, created on first use (the application object must exist).
    // Whenever it changes, every widget of the application is repainted.
    static Appearance& shared();

    // `askDesktop` false keeps the portal out (tests build their own instances that way).
    Appearance(const QProcessEnvironment& environment, bool askDesktop, QObject* parent = nullptr);
    ~Appearance() override;

    ColorScheme scheme() const { return scheme_; }
    bool isDark() const { return scheme_ == ColorScheme::dark; }
    bool reduceMotion() const { return reduceMotion_; }

    // Reads the two environment overrides again.
    void reloadOverrides(const QProcessEnvironment& environment);

    // The combination rule: the override, then the desktop, then the palette; motion is on
    // unless a source says otherwise.
    static Opinion combine(const Opinion& overrides, const Opinion& desktop, ColorScheme palette);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void desktopAnswered(const Opinion& desktop);
    void recompute();

    Opinion overrides_;
    Opinion desktop_;
    ColorScheme palette_ = ColorScheme::light;
    ColorScheme scheme_ = ColorScheme::light;
    bool reduceMotion_ = false;
    DesktopAppearancePortal* portal_ = nullptr;
};

}  // namespace qm
