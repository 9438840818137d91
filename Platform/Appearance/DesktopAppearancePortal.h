#pragma once
// Reads the colour scheme and the reduced-motion preference from the desktop's settings portal
// over the session bus, asynchronously, and follows its change signal.

#include "Platform/Appearance/Appearance.h"

#include <QDBusVariant>
#include <QObject>

#include <functional>

namespace qm {

class DesktopAppearancePortal : public QObject {
    Q_OBJECT
public:
    // `answered` runs on this object's thread with the desktop's current opinion, after the
    // first reads and after every change the portal announces. Without a session bus it never runs.
    DesktopAppearancePortal(std::function<void(const Appearance::Opinion&)> answered, QObject* parent);

    // How long one read may take before it counts as unanswered.
    static constexpr int readTimeoutMs = 400;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void take(const QString& group, const QString& key, const QVariant& value);

    std::function<void(const Appearance::Opinion&)> answered_;
    Appearance::Opinion opinion_;
    std::optional<bool> freedesktopReducedMotion_;
    std::optional<bool> gnomeAnimations_;
};

}  // namespace qm
