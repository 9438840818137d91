#pragma once
// The host screen's extended-desktop and preset operations: adding and removing desktops, the
// two polls that wait for the display list (20 polls 0.1 s apart), saving a setup as a preset
// and rebuilding one. They read and write the host screen's own state (`ShareState`: displays,
// fallback, extended, removing, problem, selection) and use its reload, resync, marks, usage and
// viewer operations, all through `DesktopScreen`; everything runs on the GUI thread and
// interleaves with other work only at its waits.
//
// When this object goes (the screen is done) while an operation waits between polls, the wait
// ends from the event loop: the operation finds the object gone and lets go of the desktop it
// holds, which removes it and shrinks the screen again.

#include "App/Views/ShareView/ShareState.h"
#include "App/VirtualDisplay/Preset.h"
#include "App/VirtualDisplay/QVVirtualDisplay.h"
#include "Platform/Async/Result.h"
#include "Platform/Screen/FrameSource.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <coroutine>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class Clock;
class Diagnostics;
class DisplayMover;

class DesktopScreen {
public:
    virtual ~DesktopScreen() = default;
    virtual ShareState& state() = 0;
    // Reloads the displays (leaving out `removing`, keeping or resetting the fallback, clearing
    // the problem when displays were found). Synchronous: lists apply in the order asked for.
    virtual void loadDisplays() = 0;
    virtual QCoro::Task<> syncPeers() = 0;
    virtual void clearMarks(std::uint32_t display) = 0;
    virtual void recordUsage(const QString& event, const QVariantMap& parameters) = 0;
    // Viewers by key (their trusted token, else their display name), connected order.
    virtual QStringList connectedViewerKeys() = 0;
    // The coordinator's current assignments, viewer key -> display.
    virtual std::vector<std::pair<QString, std::uint32_t>> assignments() = 0;
    // Seats every connected viewer under the key.
    virtual QCoro::Task<> assign(const QString& viewerKey, std::uint32_t display) = 0;
};

class ExtendedDesktops final : public QObject {
public:
    // What the polls read: the system's display list now, or why it cannot be read.
    using DisplayList = std::function<Result<std::vector<CaptureDisplay>>()>;

    ExtendedDesktops(DesktopScreen& screen, std::shared_ptr<VirtualDisplaySystem> system, DisplayList displays,
                     DisplayMover* mover, Diagnostics& diagnostics, Clock& clock, QObject* parent = nullptr);
    ~ExtendedDesktops() override;

    // Said where desktops are added once this run has as many as may exist at once.
    static QString limitText();
    // Whether this run has as many desktops as may exist at once (those being removed count
    // until they are gone).
    bool atLimit() const;

    // The listed displays that are desktops of ours, in list order.
    std::vector<CaptureDisplay> extendedDisplays() const;

    QCoro::Task<> addDesktop(QSize pixels);
    void removeDesktop(std::uint32_t id);
    QCoro::Task<std::optional<CaptureDisplay>> waitForDisplay(std::uint32_t id);
    QCoro::Task<> waitForDisplayGone(std::uint32_t id);

    // Presets: the current setup under `name` (trimmed of spaces and tabs), and a rebuild.
    QList<Preset> save(const QString& name);
    QCoro::Task<> apply(Preset preset);

private:
    class Pause;

    QCoro::Task<> removeLater(std::uint32_t id);
    QCoro::Task<> waitForDisplayGone(std::uint32_t id, std::function<bool()> wanted);
    // A new desktop took `id`: an earlier removal of that identifier no longer hides it.
    void claim(std::uint32_t id);
    bool fits(const Preset::Desktop& desktop) const;
    // The number of a new desktop's name ("Quillimarch n"): the lowest that no desktop of ours
    // holds, those still being removed included (their name stays taken until they are gone).
    int lowestFreeNameNumber() const;
    std::shared_ptr<QVVirtualDisplay> makeDesktop(std::uint32_t width, std::uint32_t height, std::uint32_t slot);

    DesktopScreen& screen_;
    std::shared_ptr<VirtualDisplaySystem> system_;
    DisplayList displays_;
    QPointer<DisplayMover> mover_;
    Diagnostics& diagnostics_;
    Clock& clock_;
    std::vector<std::coroutine_handle<>> pausing_;  // operations waiting between polls
    std::map<std::uint32_t, int> nameNumbers_;      // desktop identifier -> the number in its name
};

}  // namespace qm
