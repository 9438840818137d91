#pragma once
// The host's side of remote control under the coordinator: each controller's pointer state,
// posting its pointer actions, scroll and system gestures as real input, the accessibility
// trust check, and the watch of the presenter's own mouse. GUI thread only.
//
// It owns `pointers` (one `PointerState` per controller, with the bounds of the display its
// last sample was on, so that its release lands on the same display). The platform side is
// given at construction; `Control::forX11` gives the real one.

#include "App/Broadcast/Broadcast.h"
#include "App/Control/PointerState.h"
#include "Platform/Async/Clock.h"
#include "Platform/Input/InputPoster.h"
#include "Platform/Screen/DisplayGeometry.h"

#include <QHash>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <set>

namespace qm {

class Control final : public HostInputSeam {
public:
    struct Platform {
        std::function<bool()> trusted;                 // input may be posted here
        std::shared_ptr<input::InputPoster> poster;    // null: nothing is posted
        std::function<std::unique_ptr<input::LocalInputWatch>(std::function<void()>)> watch;
        std::function<GeometrySnapshot()> geometry;    // the displays now
        std::function<void(const QString&)> note;      // a line for the log, said once per kind
    };

    Control(Platform platform, Clock& clock);
    ~Control() override;

    // The real platform: XTest posting, an XInput 2 watch and RandR geometry on `display`
    // (":N", or empty for $DISPLAY); notes go to the diagnostics log.
    static std::shared_ptr<Control> forX11(const QString& display = {}, Diagnostics* diagnostics = nullptr);

    bool trusted() override;
    std::optional<QRect> displayBounds(std::uint32_t display) override;
    void pointerInput(const PeerId& peer, std::uint8_t buttons, QPointF at, QRect display) override;
    void releasePointer(const PeerId& peer) override;
    void scroll(int dx, int dy) override;
    void systemGesture(Packet::SystemGesture gesture) override;
    bool startWatching(std::function<void()> arrived) override;
    void stopWatching() override;

    // For tests.
    bool hasPointer(const PeerId& peer) const { return pointers_.contains(peer); }
    bool watching() const { return watch_ != nullptr; }

private:
    struct Pointer {
        PointerState state;
        QRect display;
    };

    void post(const std::vector<PointerState::Action>& actions, QRect display);
    void noteOnce(const QString& text);

    Platform platform_;
    Clock& clock_;
    QHash<PeerId, Pointer> pointers_;
    std::unique_ptr<input::LocalInputWatch> watch_;
    std::set<QString> noted_;
};

}  // namespace qm
