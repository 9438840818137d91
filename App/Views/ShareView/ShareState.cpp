/*
 * Holds the host screen's observable state. Every setter goes through `assign`, which stores the
 * value and emits that field's change signal only when it differs, so setting an equal value again
 * signals nothing. The monitor flag is a stored setting named "ShowMonitor", false when never
 * written, and its own change signal is forwarded as `showMonitorChanged`.
 */
#include "App/Views/ShareView/ShareState.h"

namespace qm {

namespace {

// Stores `value` and emits `changed` only when it differs from what was there.
template <typename T>
void assign(ShareState* state, T& field, T value, void (ShareState::*changed)())
{
    // Uses the type's own equality: vectors, sets and lists compare their contents, and optionals
    // compare presence and value.
    if (field == value)
        return;
    // Stored before emitting, so a slot that reads the getter already sees the new value.
    field = std::move(value);
    emit(state->*changed)();
}

}  // namespace

ShareState::ShareState(QObject* parent) : QObject(parent), showMonitor_(QStringLiteral("ShowMonitor"), false)
{
    connect(&showMonitor_, &StoredSetting::changed, this, &ShareState::showMonitorChanged);
}

void ShareState::setDisplays(std::vector<CaptureDisplay> value) { assign(this, displays_, std::move(value), &ShareState::displaysChanged); }
void ShareState::setFallback(std::optional<CaptureDisplay> value) { assign(this, fallback_, std::move(value), &ShareState::fallbackChanged); }
void ShareState::setExtended(Desktops value) { assign(this, extended_, std::move(value), &ShareState::extendedChanged); }
void ShareState::setRemoving(std::set<std::uint32_t> value) { assign(this, removing_, std::move(value), &ShareState::removingChanged); }
void ShareState::setProblem(std::optional<QString> value) { assign(this, problem_, std::move(value), &ShareState::problemChanged); }
void ShareState::setNeedsRelaunch(bool value) { assign(this, needsRelaunch_, value, &ShareState::needsRelaunchChanged); }
void ShareState::setSelection(std::optional<std::uint32_t> value) { assign(this, selection_, value, &ShareState::selectionChanged); }
void ShareState::setNeedsAccessibility(bool value) { assign(this, needsAccessibility_, value, &ShareState::needsAccessibilityChanged); }
void ShareState::setTrusted(QStringList value) { assign(this, trusted_, std::move(value), &ShareState::trustedChanged); }
void ShareState::setPresets(QList<Preset> value) { assign(this, presets_, std::move(value), &ShareState::presetsChanged); }
void ShareState::setNaming(bool value) { assign(this, naming_, value, &ShareState::namingChanged); }
void ShareState::setPresetName(QString value) { assign(this, presetName_, std::move(value), &ShareState::presetNameChanged); }
void ShareState::setPeakViewers(int value) { assign(this, peakViewers_, value, &ShareState::peakViewersChanged); }

// Each call builds a new vector with the displays of the extended desktops, in the same order as
// `extended_`.
std::vector<std::uint32_t> ShareState::extendedIds() const
{
    std::vector<std::uint32_t> ids;
    for (const auto& desktop : extended_)
        ids.push_back(desktop->displayID());
    return ids;
}

}  // namespace qm
