/*
 * Runs each check afresh on every call and returns a Check for it. A Wayland session is turned
 * away first, from the environment alone. For screens, the Qt platform must be xcb, and an X
 * connection must then open with the required extensions. For input, only the input connection has
 * to open. Whatever error the open reports becomes the Check's `missing` text, paired with a fixed
 * hint on what to do.
 */
#include "Platform/Permissions/Permissions.h"

#include "Platform/Input/X11InputDevices.h"
#include "Platform/Screen/X11Connection.h"

#include <QGuiApplication>

namespace qm::permissions {

namespace {

const QString kScreenRecording = QStringLiteral("Screen Recording");
const QString kAccessibility = QStringLiteral("Accessibility");

// The comparison ignores case; an unset variable reads as empty, which counts as not Wayland.
bool waylandSession() { return qgetenv("XDG_SESSION_TYPE").toLower() == "wayland"; }

// Builds an unmet Check; met results are built inline with empty `missing` and `whatToDo`.
Check missing(const QString& title, const QString& why, const QString& whatToDo)
{
    return Check{title, false, why, whatToDo};
}

const QString kChooseX11 = QStringLiteral(
    "Log out, choose an X11 (Xorg) session at the login screen, and open Quillimarch there.");

}  // namespace

Check screenRecording(const QString& display)
{
    // The session test comes first, so under Wayland the answer names the session rather than
    // whichever X connection failure would follow.
    if (waylandSession())
        return missing(kScreenRecording, QStringLiteral("This is a Wayland session; screens can only be captured in an X11 session."),
                       kChooseX11);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return missing(kScreenRecording,
                       QStringLiteral("Quillimarch is not running on X11 (its window system is \"%1\").")
                           .arg(QGuiApplication::platformName()),
                       QStringLiteral("Start Quillimarch without QT_QPA_PLATFORM, or with QT_QPA_PLATFORM=xcb."));
    // The connection is only a probe: it is released when `opened` leaves scope, so each call
    // reflects the X server as it is at that moment.
    Result<std::unique_ptr<x11::Connection>> opened =
        x11::Connection::open(display, x11::needRandr15 | x11::needShm | x11::needDamage | x11::needBgrxPixels);
    if (!opened)
        return missing(kScreenRecording, opened.error().text,
                       QStringLiteral("Run Quillimarch on this computer's own X server (Xorg 1.18 or later, "
                                      "with RandR 1.5, MIT-SHM and DAMAGE), not over a remote connection."));
    return Check{kScreenRecording, true, {}, {}};
}

Check accessibility(const QString& display)
{
    if (waylandSession())
        return missing(kAccessibility, QStringLiteral("This is a Wayland session; clicks can only be passed on in an X11 session."),
                       kChooseX11);
    // Unlike the screen check, this one does not look at Qt's platform name; only the input
    // connection decides.
    Result<std::unique_ptr<x11::Connection>> opened = input::x11::openInputConnection(display);
    if (!opened)
        return missing(kAccessibility, opened.error().text,
                       QStringLiteral("Use an X server with the XTEST and XInput 2.2 extensions, such as a current Xorg."));
    return Check{kAccessibility, true, {}, {}};
}

}  // namespace qm::permissions
