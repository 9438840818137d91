#pragma once
// A crash handler that writes a report (signal and backtrace) into the application folder.
// The handler uses async-signal-safe calls only. Nothing leaves the machine.

#include <QString>

#include <atomic>

namespace qm::reporting {

class CrashReporter {
public:
    static CrashReporter& shared();

    // Prepares the report folder and installs the signal handlers (not in sanitizer builds,
    // whose own handlers report crashes better). Safe to call more than once.
    void configure(const QString& reportFolder);

    // Whether a crash writes a report. Off until switched on.
    void setCollecting(bool on);
    bool isCollecting() const { return collecting_.load(); }

    // True when the handlers are installed in this process.
    bool isInstalled() const { return installed_.load(); }

    // Writes a report for `signal` as the handler would, without crashing: for tests.
    bool writeReportForTest(int signal);

private:
    CrashReporter() = default;
    std::atomic<bool> collecting_{false};
    std::atomic<bool> installed_{false};
};

}  // namespace qm::reporting
