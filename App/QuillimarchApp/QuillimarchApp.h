#pragma once
// The application: its launch steps, its windows and its end.
//
// Launch: the crash reporter and the usage log are configured, then both collections are
// switched on or off by the usage setting (on when never written). `run` then loads the fonts,
// makes DNS-SD the discovery, starts loading the device key, shows the main window at once and
// runs until Quit, the window's close, SIGTERM or SIGINT; it then closes the windows (which stops
// the sessions) and only afterwards shuts down the flight recorder and the uploader.

#include <QString>

namespace qm {

class QuillimarchApp {
public:
    // The launch steps on their own: reporting configured into `folder` (crashes/ and
    // usage.jsonl; nothing when empty) and switched by the usage setting.
    static void launch(const QString& folder);

    // Runs the application; the QApplication must exist. Returns the exit code.
    int run();
};

}  // namespace qm
