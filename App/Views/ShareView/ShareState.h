#pragma once
// The host screen's state for one sharing run: the displays that can be shared and the one new
// viewers are given, the screen's own trouble, the selection, the prompts it raises, the
// trusted viewers' names and the run's figures. Each field announces a real change with its own
// signal; a setter given an equal value emits nothing. GUI thread.
//
// The screen's several parts (lifecycle, prompts, layout, viewer list, extended desktops and
// presets) all read and write this one object; `ExtendedDesktops` works on it through the
// screen's `DesktopScreen` seam. The extended desktops' holders live here and nowhere else:
// dropping the state drops them, which removes the desktops.

#include "App/VirtualDisplay/Preset.h"
#include "App/VirtualDisplay/QVVirtualDisplay.h"
#include "Platform/Screen/FrameSource.h"
#include "Platform/Settings/StoredSetting.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class ShareState final : public QObject {
    Q_OBJECT

public:
    explicit ShareState(QObject* parent = nullptr);

    // The displays that can be shared, in the system's order, without those being removed.
    const std::vector<CaptureDisplay>& displays() const { return displays_; }
    void setDisplays(std::vector<CaptureDisplay> value);
    // The display a newly connected viewer is given.
    const std::optional<CaptureDisplay>& fallback() const { return fallback_; }
    void setFallback(std::optional<CaptureDisplay> value);
    std::optional<std::uint32_t> fallbackId() const { return fallback_ ? std::optional(fallback_->id) : std::nullopt; }
    // The extended desktops made in this run, in order of creation; holding one keeps it.
    using Desktops = std::vector<std::shared_ptr<QVVirtualDisplay>>;
    const Desktops& extended() const { return extended_; }
    void setExtended(Desktops value);
    // Their display identifiers, in the same order (0 for one already invalidated).
    std::vector<std::uint32_t> extendedIds() const;
    // Displays being torn down: left out of `displays`.
    const std::set<std::uint32_t>& removing() const { return removing_; }
    void setRemoving(std::set<std::uint32_t> value);
    // The screen's own trouble text, and whether the trouble line offers a relaunch.
    const std::optional<QString>& problem() const { return problem_; }
    void setProblem(std::optional<QString> value);
    bool needsRelaunch() const { return needsRelaunch_; }
    void setNeedsRelaunch(bool value);
    // The display selected on the screen (map, viewer rows).
    const std::optional<std::uint32_t>& selection() const { return selection_; }
    void setSelection(std::optional<std::uint32_t> value);
    // Whether the monitor panel is shown: the stored setting "ShowMonitor" (false when absent),
    // which every reader of it follows.
    bool showMonitor() const { return showMonitor_.value(); }
    void setShowMonitor(bool value) { showMonitor_.setValue(value); }
    // Presents the Accessibility prompt.
    bool needsAccessibility() const { return needsAccessibility_; }
    void setNeedsAccessibility(bool value);
    // Names of the viewers admitted without asking.
    const QStringList& trusted() const { return trusted_; }
    void setTrusted(QStringList value);
    // The saved layouts, as the Presets menu lists them.
    const QList<Preset>& presets() const { return presets_; }
    void setPresets(QList<Preset> value);
    // Presents the preset-naming prompt, and the text typed into it.
    bool naming() const { return naming_; }
    void setNaming(bool value);
    const QString& presetName() const { return presetName_; }
    void setPresetName(QString value);
    // The start of the run (uptime seconds) and the most viewers connected at once.
    double began() const { return began_; }
    void setBegan(double value) { began_ = value; }
    int peakViewers() const { return peakViewers_; }
    void setPeakViewers(int value);

signals:
    void displaysChanged();
    void fallbackChanged();
    void extendedChanged();
    void removingChanged();
    void problemChanged();
    void needsRelaunchChanged();
    void selectionChanged();
    void showMonitorChanged();
    void needsAccessibilityChanged();
    void trustedChanged();
    void presetsChanged();
    void namingChanged();
    void presetNameChanged();
    void peakViewersChanged();

private:
    std::vector<CaptureDisplay> displays_;
    std::optional<CaptureDisplay> fallback_;
    Desktops extended_;
    std::set<std::uint32_t> removing_;
    std::optional<QString> problem_;
    bool needsRelaunch_ = false;
    std::optional<std::uint32_t> selection_;
    StoredBool showMonitor_;
    bool needsAccessibility_ = false;
    QStringList trusted_;
    QList<Preset> presets_;
    bool naming_ = false;
    QString presetName_;
    double began_ = 0;
    int peakViewers_ = 0;
};

}  // namespace qm
