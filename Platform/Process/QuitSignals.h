#pragma once
// SIGTERM and SIGINT turned into a normal quit: the handler only writes a byte to a pipe, and
// the GUI thread, woken by it, runs `quit` (which closes the windows and leaves the event loop,
// so everything is torn down as on the Quit command).

#include <QObject>

#include <functional>

namespace qm {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `quit` runs on this object's thread once per signal received.
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    // Puts the default handlers back.
    ~QuitSignals() override;

private:
    std::function<void()> quit_;
};

}  // namespace qm
