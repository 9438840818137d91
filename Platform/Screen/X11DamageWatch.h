#pragma once
// Tells whether anything was drawn in a rectangle of the screen since the last look, from the
// DAMAGE extension's reports on the root window (which cover every window on it). The reports
// arrive as events on the connection; reading them costs no round trip.

#include <QRect>

#include <cstdint>

namespace qm::x11 {

class Connection;

class DamageWatch {
public:
    explicit DamageWatch(Connection& connection);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Reads the reports that came in and says whether any touched `rootRect`. Reports that did
    // not are dropped.
    bool changedSinceLastLook(QRect rootRect);

private:
    Connection& connection_;
    std::uint32_t damage_;
    std::uint8_t notifyEvent_;
};

}  // namespace qm::x11
