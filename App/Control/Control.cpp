// Posting remote input, and the platform side of control: trust and the local-input watch.

#include "App/Control/Control.h"

#include "Platform/Input/X11InputPoster.h"
#include "Platform/Input/X11LocalInputWatch.h"
#include "Platform/Screen/X11FrameSource.h"

namespace qm {

Control::Control(Platform platform, Clock& clock) : platform_(std::move(platform)), clock_(clock) {}

Control::~Control() = default;

// Without a trust function the platform counts as untrusted.
bool Control::trusted() { return platform_.trusted && platform_.trusted(); }

std::optional<QRect> Control::displayBounds(std::uint32_t display)
{
    // A missing geometry function and a null snapshot both mean the bounds are unknown.
    const GeometrySnapshot geometry = platform_.geometry ? platform_.geometry() : nullptr;
    if (!geometry)
        return std::nullopt;
    std::optional<QRect> bounds = geometry->bounds(display);
    // An empty rectangle is treated like an unknown display, so callers get either usable bounds
    // or nothing.
    if (bounds && bounds->isEmpty())
        return std::nullopt;
    return bounds;
}

void Control::pointerInput(const PeerId& peer, std::uint8_t buttons, QPointF at, QRect display)
{
    // operator[] creates a fresh PointerState on a peer's first sample; the display is overwritten
    // on every sample so a later release lands on the last one used.
    Pointer& pointer = pointers_[peer];
    pointer.display = display;
    post(pointer.state.admit(buttons, at, clock_.uptime()), display);
}

void Control::releasePointer(const PeerId& peer)
{
    auto found = pointers_.find(peer);
    if (found == pointers_.end())
        return;
    // Copied before erase, since erasing invalidates what the iterator refers to.
    Pointer pointer = found.value();
    pointers_.erase(found);
    // Admitting mask 0 at the last position emits only ups, with no move because the point is
    // unchanged; for example, held 3 gives a left up, then a right up.
    if (pointer.state.held != 0 && pointer.state.at)
        post(pointer.state.admit(0, *pointer.state.at, clock_.uptime()), pointer.display);
}

void Control::post(const std::vector<PointerState::Action>& actions, QRect display)
{
    if (!platform_.poster)
        return;
    input::InputPoster& poster = *platform_.poster;
    for (const PointerState::Action& action : actions) {
        // Any button other than left maps to right; PointerState has only those two.
        const input::Button button =
            action.button == PointerState::Button::left ? input::Button::left : input::Button::right;
        switch (action.kind) {
        // Drag and move both post a plain move; the held button was already posted by an earlier
        // down action.
        case PointerState::Action::Kind::move:
        case PointerState::Action::Kind::drag:
            poster.move(action.at, display);
            break;
        case PointerState::Action::Kind::down:
            poster.button(action.at, display, button, true);
            break;
        case PointerState::Action::Kind::up:
            poster.button(action.at, display, button, false);
            break;
        }
    }
}

void Control::scroll(int dx, int dy)
{
    if (platform_.poster)
        platform_.poster->scroll(dx, dy);
}

void Control::systemGesture(Packet::SystemGesture gesture)
{
    // Only the two desktop switches act; the other gestures log a note, once per kind.
    switch (gesture) {
    case Packet::SystemGesture::missionControl:
        noteOnce(QStringLiteral("this desktop has no Mission Control; the gesture does nothing"));
        return;
    case Packet::SystemGesture::appWindows:
        noteOnce(QStringLiteral("this desktop has no application windows view; the gesture does nothing"));
        return;
    case Packet::SystemGesture::spaceLeft:
    case Packet::SystemGesture::spaceRight:
        break;
    }
    if (!platform_.poster)
        return;
    // spaceLeft steps back one desktop, spaceRight forward one.
    const int step = gesture == Packet::SystemGesture::spaceLeft ? -1 : +1;
    if (platform_.poster->switchDesktop(step) == input::DesktopSwitch::unsupported)
        noteOnce(QStringLiteral("the window manager cannot switch desktops; the gesture does nothing"));
}

bool Control::startWatching(std::function<void()> arrived)
{
    // A call while a watch exists keeps that watch and drops the new callback; the result is true
    // as long as a watch is held.
    if (!watch_ && platform_.watch)
        watch_ = platform_.watch(std::move(arrived));
    return watch_ != nullptr;
}

void Control::stopWatching() { watch_.reset(); }

void Control::noteOnce(const QString& text)
{
    // set::insert reports whether the text was new, so a repeated note is not logged again.
    if (!noted_.insert(text).second)
        return;
    if (platform_.note)
        platform_.note(text);
}

std::shared_ptr<Control> Control::forX11(const QString& display, Diagnostics* diagnostics)
{
    Diagnostics& log = diagnostics ? *diagnostics : Diagnostics::shared();
    // For $DISPLAY the shared source is wrapped with a no-op deleter, so the geometry lambda holds
    // either kind the same way without ever deleting the shared one.
    auto source = display.isEmpty() ? std::shared_ptr<X11FrameSource>(&X11FrameSource::shared(), [](X11FrameSource*) {})
                                    : std::make_shared<X11FrameSource>(display);
    Platform platform;
    platform.geometry = [source] { return source->geometry(); };
    // The note captures the log by reference, so that Diagnostics must outlive this Control.
    platform.note = [&log](const QString& text) {
        log.log(Diagnostics::Category::control, QStringLiteral("presenter"), text);
    };
    auto opened = input::X11InputPoster::open(display, platform.geometry);
    // If the poster cannot open, the reason is logged and a Control is still returned, untrusted
    // and with no poster or watch, so posting, scrolling and watching do nothing.
    if (!opened) {
        const QString why = opened.error().text;
        platform.note(why);
        platform.trusted = [] { return false; };
        return std::make_shared<Control>(std::move(platform), Clock::system());
    }
    std::shared_ptr<input::X11InputPoster> poster = std::move(opened).value();
    const std::uint16_t master = poster->masterPointer();
    // Trust follows the poster: it turns false once the poster reports itself broken.
    platform.trusted = [poster] { return !poster->broken(); };
    // Each startWatching call opens a new local-input watch on the same display with the master
    // pointer read above; a failure is noted and yields null, which startWatching reports as
    // false.
    platform.watch = [display, master, note = platform.note](std::function<void()> arrived)
        -> std::unique_ptr<input::LocalInputWatch> {
        auto started = input::X11LocalInputWatch::start(display, master, std::move(arrived));
        if (!started) {
            note(started.error().text);
            return nullptr;
        }
        return std::move(started).value();
    };
    platform.poster = std::move(poster);
    return std::make_shared<Control>(std::move(platform), Clock::system());
}

}  // namespace qm
