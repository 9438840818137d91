#pragma once
// The host screen: what this device shows while it shares, one per sharing run. It owns the
// run's coordinator (through its `ShareHost`), routes every viewer message into it, lists the
// displays behind the screen-capture check, keeps the coordinator in step with the connected
// viewers, ticks the diagnostics once a second, makes a selected display's viewers flash, asks
// the host's questions (invitations, control requests, Accessibility), shows what stops sharing,
// and ends the run by stopping the coordinator before handing back to the root view.
//
// One widget in several files, one per concern: ShareViewLifecycle.cpp (start, displays, peers,
// tick, ending the run), ShareViewPrompts.cpp (prompts, trouble line, relaunch),
// ShareViewNaming.cpp (display names), ShareViewLayout.cpp (column, header, map, caption,
// activity strip), ShareViewViewers.cpp (viewer list and pickers), ShareViewDesktops.cpp (the
// desktop and preset controls row, the naming prompt, and the `DesktopScreen` seam through
// which `ExtendedDesktops` adds, removes, saves and rebuilds). Its state is one `ShareState`
// that all of them read and write.
//
// GUI thread. Coroutines it starts hold a QPointer to it and return at once after an await
// that finds it gone; the tick is a timer it owns, with one last tick when it goes.

#include "App/Views/ShareView/DesktopSize.h"
#include "App/Views/ShareView/ShareHost.h"
#include "App/Views/ShareView/ShareState.h"
#include "App/VirtualDisplay/ExtendedDesktops.h"
#include "Platform/Net/PeerId.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QVBoxLayout;

namespace qm {

class ActivityStrip;
class ControlButton;
class DesktopControls;
class PresetNamePrompt;
class ArrangementMap;
class DiagnosticsPanel;
class FollowingPrompt;
class MapCaption;
class PeerList;
class RepeatingTimer;
class Session;
class ShareHeader;
class TroubleLine;

class ShareView final : public QWidget, private DesktopScreen {
    Q_OBJECT

public:
    using Size = DesktopSize;

    // The host screen for a session that is hosting; `leave` hands back to the root view once
    // sharing has stopped.
    ShareView(Session& session, std::function<void()> leave, QWidget* parent = nullptr);
    ShareView(Session& session, std::function<void()> leave, ShareHost host, QWidget* parent = nullptr);
    ~ShareView() override;

    ShareState& state() override { return *state_; }
    Broadcast& broadcast() { return *host_.broadcast; }
    Session& session() { return session_; }

    // Lifecycle.
    // Lists the displays behind the screen-capture check and sets displays, fallback, problem
    // and relaunch from the outcome. Synchronous, so lists apply in the order they were asked for.
    void loadDisplays() override;
    // Hands the connected viewers, the fallback and the displays to the coordinator.
    QCoro::Task<> syncPeers() override;
    // Ends the run (the Done button): the coordinator stops, then the root view takes over.
    void finish();

    // Display names.
    QString screenName(std::uint32_t id) const;
    QString shortName(const CaptureDisplay& display) const;
    std::optional<QString> monitorName(std::uint32_t id) const;
    // The monitor's name of a display: a display no longer listed (going away or gone) keeps
    // the name it was last listed under, so its figures and log lines still say which it was.
    QString monitorScreenName(std::uint32_t id) const;

    // Prompts and trouble line.
    // What the trouble line shows: the screen's own problem, else the coordinator's.
    std::optional<QString> issue() const;
    // Starts a new instance and quits this one once it has started; otherwise says why.
    void relaunch();

    // Column texts and the map's move handler.
    QString status() const;
    std::optional<QString> detail(const CaptureDisplay& display) const;
    QString mapCaption() const;
    void move(std::uint32_t display, QPointF origin);

    // The viewer list's bindings: reads go to the coordinator's stored state, writes to the
    // coordinator (screen, control) or to this screen's state (what new viewers see).
    std::uint32_t screenBinding(const PeerId& viewer) const;
    void setScreen(const PeerId& viewer, std::uint32_t display);
    bool controlBinding(const PeerId& viewer) const;
    void setControl(const PeerId& viewer, bool granted);
    std::uint32_t fallbackBinding() const;
    void setFallbackBinding(std::uint32_t display);
    // The row click: selects the viewer's display, or nothing for a viewer that watches none.
    void selectViewer(const PeerId& viewer);

    // Extended desktops and presets (ShareViewDesktops.cpp, over `ExtendedDesktops`).
    // The listed displays that are this run's desktops, in list order.
    std::vector<CaptureDisplay> extendedDisplays() const;
    QCoro::Task<> addDesktop(Size size);
    void removeDesktop(std::uint32_t display);
    // Saves the current setup under the typed name (trimmed; an empty one saves nothing).
    void save(const QString& named);
    QCoro::Task<> apply(Preset preset);
    // Opens (or raises) the preview window of the selected extended desktop.
    void openPreview();
    // Forgets every trusted viewer: the next request of each asks again.
    void forgetTrusted();
    ExtendedDesktops& desktops() { return *desktops_; }

    // The monitor panel beside the column while "ShowMonitor" is on; null otherwise.
    DiagnosticsPanel* monitorPanel() const { return monitorPanel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Lifecycle (ShareViewLifecycle.cpp).
    void appear();
    QCoro::Task<> start();
    QCoro::Task<> finishRun();
    void tick();
    void connectedChanged();
    void selectionChanged();
    // The X server's display list changed (anyone's change): the displays follow it, without
    // asking for capture again, recording an answer, or clearing a problem the list did not cause.
    void displayListChanged();
    // Sets displays and fallback from the list as it is now; with `settleAnyProblem` every
    // problem goes once displays are listed, otherwise only the one a missing list had raised.
    void showListedDisplays(bool settleAnyProblem);
    void disappear();
    void recordUsage(const QString& name, const QVariantMap& parameters = {}) override;

    // Prompts (ShareViewPrompts.cpp).
    void buildPrompts();
    void followPrompts();
    void refusedGrant();
    void giveControl();
    void openPrivacySettings();
    void tryAgain();

    // Layout (ShareViewLayout.cpp).
    void buildColumn();
    void refreshColumn();
    void refreshHeader();
    void refreshStrip();
    void toggleMonitor();
    void refreshMonitor();
    void rememberNames();
    QCoro::Task<> moveAndReload(std::uint32_t display, QPointF origin);

    // Desktops (ShareViewDesktops.cpp): the controls row and the seam's remaining members.
    QWidget* buildDesktopControls();
    void refreshDesktopControls();
    // The selection when it is one of this run's listed desktops (what Preview shows).
    std::optional<std::uint32_t> selectedDesktop() const;
    void clearMarks(std::uint32_t display) override;
    QStringList connectedViewerKeys() override;
    std::vector<std::pair<QString, std::uint32_t>> assignments() override;
    QCoro::Task<> assign(const QString& viewerKey, std::uint32_t display) override;

    // Viewer list (ShareViewViewers.cpp).
    QWidget* buildPeerList();
    QWidget* buildFallbackControl();
    void refreshPeers();
    void refreshFallbackPicker();

    Session& session_;
    std::function<void()> leave_;
    ShareHost host_;
    ShareState* state_;
    bool appeared_ = false;
    bool needsWindowShown_ = false;  // the "What this needs" window stands in for the system's prompt once
    std::unique_ptr<RepeatingTimer> ticker_;
    ExtendedDesktops* desktops_ = nullptr;
    std::map<std::uint32_t, QString> lastNames_;  // the listed displays' names, as last listed

    QHBoxLayout* row_ = nullptr;  // the column, then the monitor panel
    DiagnosticsPanel* monitorPanel_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    ShareHeader* header_ = nullptr;
    QWidget* emptySpacer_ = nullptr;
    ArrangementMap* map_ = nullptr;
    ActivityStrip* strip_ = nullptr;
    MapCaption* caption_ = nullptr;
    DesktopControls* desktopControls_ = nullptr;
    ControlButton* addButton_ = nullptr;
    QAction* limitEntry_ = nullptr;  // heads the Add menu while no more desktops can be added
    ControlButton* removeButton_ = nullptr;
    ControlButton* presetsButton_ = nullptr;
    ControlButton* previewButton_ = nullptr;
    ControlButton* moreButton_ = nullptr;
    PresetNamePrompt* namePrompt_ = nullptr;
    QComboBox* fallbackPicker_ = nullptr;
    PeerList* peerList_ = nullptr;
    QWidget* peerPlate_ = nullptr;
    TroubleLine* trouble_ = nullptr;
    std::vector<FollowingPrompt*> prompts_;  // invitation, control request, Accessibility
};

}  // namespace qm
