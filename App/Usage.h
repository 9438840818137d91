#pragma once
// The user's consent to usage reporting; it switches the usage log and the crash reporter.

namespace qm::Usage {

// The stored "QuillimarchUsageReporting" boolean; true when nothing (or no boolean) is stored.
bool isOn();

// Stores the value, then switches the usage log and the crash reporter to it.
void setIsOn(bool on);

// Switches both reporters to the stored value; the application calls it once at start-up,
// after configuring the crash reporter.
void applyAtStartup();

}  // namespace qm::Usage
