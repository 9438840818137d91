/*
 * Asks the settings portal for three settings over the session bus and folds every answer into one
 * Opinion, which it hands to the callback. The constructor subscribes to SettingChanged and then
 * starts three asynchronous Read calls. Every reply and every change signal goes through take,
 * which updates the scheme or one of the two motion sources and reports the whole opinion again.
 * Group and key pairs it does not know are ignored without a callback.
 */
#include "Platform/Appearance/DesktopAppearancePortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace qm {

namespace {

Q_LOGGING_CATEGORY(appearanceLog, "quillimarch.appearance")

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString freedesktopGroup = QStringLiteral("org.freedesktop.appearance");
const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");

// Older portals wrap the value in a second variant.
QVariant unwrap(QVariant value)
{
    // Loops because a value may be wrapped more than once; it stops at the first value that is not
    // a QDBusVariant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

DesktopAppearancePortal::DesktopAppearancePortal(std::function<void(const Appearance::Opinion&)> answered,
                                                 QObject* parent)
    : QObject(parent), answered_(std::move(answered))
{
    // Without an announced session bus libdbus would try to launch one; the palette serves instead.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before the reads start means a change announced while they are pending still
    // reaches settingChanged.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(freedesktopGroup, QStringLiteral("color-scheme"));
    read(freedesktopGroup, QStringLiteral("reduced-motion"));
    read(gnomeGroup, QStringLiteral("enable-animations"));
}

void DesktopAppearancePortal::read(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Each watcher is parented to this object and deleted after its reply; readTimeoutMs bounds
    // the wait, and a late reply counts as an error.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, readTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *done;
        // A missing key or a time-out only logs at debug level and leaves the opinion as it was,
        // so the override or the palette still decides.
        if (reply.isError()) {
            qCDebug(appearanceLog) << "settings portal has no" << group << key << ":" << reply.error().message();
            return;
        }
        take(group, key, unwrap(QVariant::fromValue(reply.value())));
    });
}

void DesktopAppearancePortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    take(group, key, unwrap(value.variant()));
}

void DesktopAppearancePortal::take(const QString& group, const QString& key, const QVariant& value)
{
    if (group == freedesktopGroup && key == QLatin1String("color-scheme")) {
        // 1 prefers dark, 2 prefers light, 0 has no preference.
        const uint scheme = value.toUInt();
        opinion_.scheme = scheme == 1 ? std::optional(ColorScheme::dark)
                        : scheme == 2 ? std::optional(ColorScheme::light)
                                      : std::nullopt;
    } else if (group == freedesktopGroup && key == QLatin1String("reduced-motion")) {
        // 1 asks for reduced motion, 0 has no preference.
        freedesktopReducedMotion_ = value.toUInt() == 1 ? std::optional(true) : std::nullopt;
    } else if (group == gnomeGroup && key == QLatin1String("enable-animations")) {
        // Stored as given; it is turned into reduce motion below, inverted.
        gnomeAnimations_ = value.toBool();
    } else {
        return;
    }
    // The freedesktop key wins only when it asks for reduced motion (its 0 is stored as absent).
    // Otherwise GNOME's flag decides, inverted: enable-animations false gives reduce motion true.
    // With neither known, the field stays absent.
    if (freedesktopReducedMotion_)
        opinion_.reduceMotion = freedesktopReducedMotion_;
    else if (gnomeAnimations_)
        opinion_.reduceMotion = !*gnomeAnimations_;
    else
        opinion_.reduceMotion.reset();
    // Called after every accepted key, so the three first reads can call back up to three times,
    // each time with the opinion built so far.
    answered_(opinion_);
}

}  // namespace qm
