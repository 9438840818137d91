/*
 * Adds, removes and rebuilds the host's extended desktops as coroutines on the GUI thread, writing
 * each step into the screen's `ShareState` and checking a `QPointer` to itself after every wait,
 * so an operation that outlives this object simply stops. Waits poll the display list through
 * `Pause`, which parks the coroutine handle in `pausing_` until the clock resumes it or the
 * destructor hands it to the event loop. A removal first marks the identifier as removing so that
 * reloads hide it, and a later addition that reuses the identifier claims it back. Presets are
 * built from the listed desktops and the viewer assignments, and rebuilt one desktop at a time in
 * stored order.
 */
#include "App/VirtualDisplay/ExtendedDesktops.h"

#include "App/Diagnostics/Diagnostics.h"
#include "Platform/Screen/DisplayMover/DisplayMover.h"

#include <QCoreApplication>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <map>

namespace qm {

namespace {

// Twenty reads 0.1 s apart bound each wait to about 2 s; the log texts below count poll × 100 ms
// from these values.
constexpr int kPolls = 20;
constexpr double kPollPause = 0.1;

// Copies the first display in `displays` with that identifier, or gives nothing when none has it.
std::optional<CaptureDisplay> displayIn(const std::vector<CaptureDisplay>& displays, std::uint32_t id)
{
    const auto found = std::find_if(displays.begin(), displays.end(), [&](const CaptureDisplay& d) { return d.id == id; });
    return found != displays.end() ? std::optional(*found) : std::nullopt;
}

// Strips only spaces and tabs from both ends, so other whitespace such as a newline stays: "\t
// Office " becomes "Office", and a text made only of spaces and tabs becomes empty.
QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

}  // namespace

// The pause between two polls, which this object's end cuts short.
class ExtendedDesktops::Pause {
public:
    explicit Pause(ExtendedDesktops& owner) : owner_(owner) {}
    // Always suspends, so every pause waits the full interval, even before the first repeat.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The handle is listed before the timer is set, so the destructor can find and resume any
        // pause that the timer never ends.
        owner_.pausing_.push_back(handle);
        ExtendedDesktops* owner = &owner_;
        // Runs only while the owner lives (it is the context).
        owner_.clock_.schedule(owner, kPollPause, [owner, handle] {
            // Taken off the list before resuming, because the resumed coroutine may pause again
            // and push the same handle, which an erase after the resume would remove.
            std::erase(owner->pausing_, handle);
            handle.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    ExtendedDesktops& owner_;
};

ExtendedDesktops::ExtendedDesktops(DesktopScreen& screen, std::shared_ptr<VirtualDisplaySystem> system,
                                   DisplayList displays, DisplayMover* mover, Diagnostics& diagnostics, Clock& clock,
                                   QObject* parent)
    : QObject(parent), screen_(screen), system_(std::move(system)), displays_(std::move(displays)), mover_(mover),
      diagnostics_(diagnostics), clock_(clock)
{
}

ExtendedDesktops::~ExtendedDesktops()
{
    // Resumed once this object is gone, each sees that and ends, releasing what it holds.
    QCoreApplication* app = QCoreApplication::instance();
    // `std::exchange` empties `pausing_` before any handle runs, and each resume is queued on the
    // application object rather than run here, so the coroutines continue after this destructor
    // returns and their `QPointer` checks see null.
    for (std::coroutine_handle<> handle : std::exchange(pausing_, {}))
        if (app)
            QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QString ExtendedDesktops::limitText()
{
    return QStringLiteral("Eight extended desktops is the most there can be at once. Remove one to add another.");
}

bool ExtendedDesktops::atLimit() const
{
    // Desktops still being removed count as well, because their identifier and name number stay
    // taken until the system drops them.
    const ShareState& s = screen_.state();
    return int(s.extended().size() + s.removing().size()) >= VirtualDisplaySystem::kMaximum;
}

void ExtendedDesktops::claim(std::uint32_t id)
{
    // Nothing changes when `id` is not being removed; otherwise the set is copied, edited and set
    // back whole, because `ShareState` takes it only whole.
    ShareState& s = screen_.state();
    if (!s.removing().count(id))
        return;
    std::set<std::uint32_t> removing = s.removing();
    removing.erase(id);
    s.setRemoving(std::move(removing));
}

std::vector<CaptureDisplay> ExtendedDesktops::extendedDisplays() const
{
    const ShareState& s = screen_.state();
    // The result follows the order of `s.displays()`, not the order of the extended list.
    const std::vector<std::uint32_t> ours = s.extendedIds();
    std::vector<CaptureDisplay> result;
    for (const CaptureDisplay& d : s.displays())
        if (std::find(ours.begin(), ours.end(), d.id) != ours.end())
            result.push_back(d);
    return result;
}

QCoro::Task<> ExtendedDesktops::addDesktop(QSize pixels)
{
    // Taken before the first wait: after any `co_await` the object may be gone, and `self` is null
    // then.
    QPointer<ExtendedDesktops> self(this);
    ShareState& s = screen_.state();
    if (atLimit()) {
        s.setProblem(limitText());
        co_return;
    }
    // One stretch without a wait: two additions never get the same count and slot.
    const std::uint32_t n = std::uint32_t(s.extended().size());
    // The slot is the count before this addition, so with two desktops already present the new one
    // gets slot 2.
    std::shared_ptr<QVVirtualDisplay> desktop =
        makeDesktop(std::uint32_t(pixels.width()), std::uint32_t(pixels.height()), n);
    if (!desktop) {
        s.setProblem(QStringLiteral("Could not add a desktop. The X server refused it."));
        co_return;
    }
    ShareState::Desktops extended = s.extended();
    extended.push_back(desktop);
    s.setExtended(std::move(extended));
    const std::uint32_t id = desktop->displayID();
    // Claiming before the wait lets a pending removal of a reused identifier stop hiding this
    // desktop and stop waiting for it to go.
    claim(id);
    std::optional<CaptureDisplay> listed = co_await waitForDisplay(id);
    if (!self)
        co_return;
    ShareState& after = screen_.state();
    // Not listed within the polls: the desktop is invalidated and dropped by pointer or identifier
    // from a fresh copy, since the state may have changed during the wait.
    if (!listed) {
        desktop->invalidate();
        ShareState::Desktops kept = after.extended();
        std::erase_if(kept, [&](const auto& e) { return e == desktop || e->displayID() == id; });
        after.setExtended(std::move(kept));
        after.setProblem(QStringLiteral("The extended desktop never came up."));
        co_return;
    }
    // The reload comes first, so the new display is in `after.displays()` when the fallback is
    // looked up there.
    screen_.loadDisplays();
    after.setFallback(displayIn(after.displays(), id));
    after.setSelection(id);
    after.setProblem(std::nullopt);
    screen_.recordUsage(QStringLiteral("desktop_added"),
                        {{QStringLiteral("width"), pixels.width()}, {QStringLiteral("height"), pixels.height()}});
}

void ExtendedDesktops::removeDesktop(std::uint32_t id)
{
    // Marked as removing first, so reloads leave the display out while the system still lists it.
    ShareState& s = screen_.state();
    std::set<std::uint32_t> removing = s.removing();
    removing.insert(id);
    s.setRemoving(std::move(removing));
    std::vector<CaptureDisplay> displays = s.displays();
    std::erase_if(displays, [&](const CaptureDisplay& d) { return d.id == id; });
    s.setDisplays(displays);
    // The fallback moves to the first remaining display, or to nothing when no display is left.
    if (s.fallbackId() == id)
        s.setFallback(displays.empty() ? std::nullopt : std::optional(displays.front()));
    if (s.selection() == id)
        s.setSelection(std::nullopt);
    screen_.clearMarks(id);
    ShareState::Desktops extended = s.extended();
    const auto first = std::find_if(extended.begin(), extended.end(), [&](const auto& e) { return e->displayID() == id; });
    // Only the first holder with that identifier is invalidated; every entry holding that pointer
    // or that identifier is then dropped.
    std::shared_ptr<QVVirtualDisplay> holder = first != extended.end() ? *first : nullptr;
    if (holder)
        holder->invalidate();
    std::erase_if(extended, [&](const auto& e) { return e == holder || e->displayID() == id; });
    s.setExtended(std::move(extended));
    removeLater(id);
}

QCoro::Task<> ExtendedDesktops::removeLater(std::uint32_t id)
{
    QPointer<ExtendedDesktops> self(this);
    // Peers hear of the removal before the wait for the system to drop the display.
    co_await screen_.syncPeers();
    if (!self)
        co_return;
    // A desktop added meanwhile may have been given the freed identifier: it is not waited for.
    co_await waitForDisplayGone(id, [this, id] { return screen_.state().removing().count(id) > 0; });
    if (!self)
        co_return;
    screen_.loadDisplays();
    // Only once the display is gone, or the wait has ended, is it taken out of `removing`, and
    // then the peers are synced again.
    std::set<std::uint32_t> removing = screen_.state().removing();
    removing.erase(id);
    screen_.state().setRemoving(std::move(removing));
    co_await screen_.syncPeers();
}

QCoro::Task<std::optional<CaptureDisplay>> ExtendedDesktops::waitForDisplay(std::uint32_t id)
{
    QPointer<ExtendedDesktops> self(this);
    // An unreadable list counts as not found here and is read again on the next poll.
    for (int poll = 0; poll < kPolls; ++poll) {
        if (Result<std::vector<CaptureDisplay>> list = displays_(); list)
            if (std::optional<CaptureDisplay> found = displayIn(list.value(), id))
                co_return found;
        co_await Pause(*this);
        if (!self)
            co_return std::nullopt;
    }
    // Twenty misses, about 2 s, give nothing.
    co_return std::nullopt;
}

// Waits without any condition that could end it early.
QCoro::Task<> ExtendedDesktops::waitForDisplayGone(std::uint32_t id) { return waitForDisplayGone(id, [] { return true; }); }

QCoro::Task<> ExtendedDesktops::waitForDisplayGone(std::uint32_t id, std::function<bool()> wanted)
{
    QPointer<ExtendedDesktops> self(this);
    for (int poll = 0; poll < kPolls; ++poll) {
        // Checked before each read, so a claim made during a pause ends the wait at once.
        if (!wanted())
            co_return;
        Result<std::vector<CaptureDisplay>> list = displays_();
        // A list that cannot be read ends the wait, but says so.
        if (!list) {
            diagnostics_.logScreen(Diagnostics::Category::screen, id,
                                   QStringLiteral("display list unreadable after %1ms").arg(poll * 100));
            co_return;
        }
        // Absence ends the wait; the logged time is the poll count × 100 ms, so a display gone on
        // the fourth read logs "gone after 300ms".
        if (!displayIn(list.value(), id)) {
            diagnostics_.logScreen(Diagnostics::Category::screen, id, QStringLiteral("gone after %1ms").arg(poll * 100));
            co_return;
        }
        co_await Pause(*this);
        if (!self)
            co_return;
    }
    // Still present after the last poll: this is logged only while the wait is still wanted.
    if (!wanted())
        co_return;
    diagnostics_.logScreen(Diagnostics::Category::screen, id,
                           QStringLiteral("STILL PRESENT 2s after release - something holds a reference"));
}

QList<Preset> ExtendedDesktops::save(const QString& text)
{
    const QString name = trimmedOfSpacesAndTabs(text);
    // A name of only spaces and tabs saves nothing and returns the stored presets unchanged.
    if (name.isEmpty())
        return Preset::all();
    const ShareState::Desktops& extended = screen_.state().extended();
    Preset preset;
    std::map<std::uint32_t, int> index;
    // Desktops go in list order, and `index` maps each display identifier to its position in
    // `preset.desktops`, the number the seats refer to.
    for (const CaptureDisplay& d : extendedDisplays()) {
        const auto holder =
            std::find_if(extended.begin(), extended.end(), [&](const auto& e) { return e->displayID() == d.id; });
        if (holder == extended.end())
            continue;
        index[d.id] = int(preset.desktops.size());
        const QSize pixels = (*holder)->pixelSize();
        // The origin is the display's top-left in `bounds` at save time; `apply` moves each
        // rebuilt desktop back there.
        preset.desktops.append({std::uint32_t(pixels.width()), std::uint32_t(pixels.height()), QPointF(d.bounds.topLeft())});
    }
    // With no desktop of ours listed there is nothing to save.
    if (preset.desktops.isEmpty())
        return Preset::all();
    // Viewers assigned to a display that is not one of ours are left out of the seats.
    for (const auto& [viewer, display] : screen_.assignments())
        if (auto found = index.find(display); found != index.end())
            preset.seats.insert(viewer, found->second);
    preset.id = QUuid::createUuid();
    preset.name = name;
    // `Preset::save` replaces a stored preset with the same name in any case.
    return Preset::save(preset);
}

int ExtendedDesktops::lowestFreeNameNumber() const
{
    const ShareState& s = screen_.state();
    std::set<int> taken;
    const auto hold = [&](std::uint32_t id) {
        if (const auto found = nameNumbers_.find(id); found != nameNumbers_.end())
            taken.insert(found->second);
    };
    for (std::uint32_t id : s.extendedIds())
        hold(id);
    for (std::uint32_t id : s.removing())
        hold(id);
    // Numbers kept in `nameNumbers_` for desktops that are neither extended nor being removed are
    // ignored; with 1 and 3 held, the result is 2.
    int number = 1;
    while (taken.count(number))
        ++number;
    return number;
}

std::shared_ptr<QVVirtualDisplay> ExtendedDesktops::makeDesktop(std::uint32_t width, std::uint32_t height,
                                                                std::uint32_t slot)
{
    const int number = lowestFreeNameNumber();
    std::shared_ptr<QVVirtualDisplay> desktop = QVVirtualDisplay::displayWithName(
        system_, QStringLiteral("Quillimarch %1").arg(number), width, height, true, slot);
    // Recorded under the new identifier, so the number stays taken while the desktop is extended
    // or being removed.
    if (desktop)
        nameNumbers_[desktop->displayID()] = number;
    return desktop;
}

bool ExtendedDesktops::fits(const Preset::Desktop& d) const
{
    // Values from a file: what no X server can hold is refused before any request.
    const auto inRange = [](double v) { return std::isfinite(v) && v >= -32768 && v <= 32767; };
    // Width and height must be at least 2, and integer halving admits up to 65535, since 65535 / 2
    // is 32767 while 65536 / 2 is 32768; origins must be finite and within -32768 to 32767.
    return d.width >= 2 && d.height >= 2 && d.width / 2 <= 32767 && d.height / 2 <= 32767 && inRange(d.origin.x()) &&
           inRange(d.origin.y());
}

QCoro::Task<> ExtendedDesktops::apply(Preset preset)
{
    QPointer<ExtendedDesktops> self(this);
    std::vector<std::uint32_t> ids;
    {
        // The old desktops are invalidated and dropped in one stretch without a wait, so no other
        // operation sees a half-finished teardown.
        ShareState& s = screen_.state();
        ids = s.extendedIds();
        for (const auto& e : s.extended())
            e->invalidate();
        s.setExtended({});
        s.setSelection(std::nullopt);
    }
    // Each old identifier is waited for in turn before any new desktop is made.
    for (std::uint32_t id : ids) {
        co_await waitForDisplayGone(id);
        if (!self)
            co_return;
    }
    screen_.loadDisplays();

    std::vector<std::uint32_t> created;
    bool failed = false;
    for (const Preset::Desktop& d : preset.desktops) {
        // Equals the preset index, because the loop stops at the first failure.
        const std::uint32_t n = std::uint32_t(created.size());
        std::shared_ptr<QVVirtualDisplay> desktop =
            fits(d) ? makeDesktop(d.width, d.height, n) : nullptr;
        // The first desktop that does not fit or cannot be made ends the rebuild; the desktops
        // made before it stay.
        if (!desktop) {
            failed = true;
            break;
        }
        // Claimed before the wait, as in `addDesktop`.
        claim(desktop->displayID());
        std::optional<CaptureDisplay> listed = co_await waitForDisplay(desktop->displayID());
        if (!self)
            co_return;
        // Unlisted after the polls: this function drops its hold on the desktop instead of putting
        // it in the state, and the rebuild stops.
        if (!listed) {
            desktop.reset();
            failed = true;
            break;
        }
        // Added to the state only once listed, through a fresh copy, because the state may have
        // changed during the wait.
        ShareState::Desktops extended = screen_.state().extended();
        extended.push_back(desktop);
        screen_.state().setExtended(std::move(extended));
        created.push_back(desktop->displayID());
        // `mover_` is a `QPointer`, and the copy makes a mover destroyed meanwhile get skipped.
        if (QPointer<DisplayMover> mover = mover_) {
            // Where the system put it shows in the reload below.
            Result<QRect> moved = co_await mover->move(desktop->displayID(), d.origin);
            if (!self)
                co_return;
            (void)moved;
        }
    }
    screen_.loadDisplays();
    ShareState& s = screen_.state();
    // Desktops already made are kept, and the problem names the preset.
    if (failed)
        s.setProblem(QStringLiteral("Could not rebuild all of “%1”.").arg(preset.name));
    // Selection and fallback go to the first rebuilt desktop.
    if (!created.empty()) {
        if (std::optional<CaptureDisplay> first = displayIn(s.displays(), created.front()))
            s.setFallback(first);
        s.setSelection(created.front());
    } else {
        s.setSelection(std::nullopt);  // also what was picked while the rebuild waited
    }
    QSet<QString> seated;
    for (const QString& viewer : screen_.connectedViewerKeys()) {
        const auto seat = preset.seats.find(viewer);
        // Seat indices refer to `preset.desktops`, and those beyond what was made are skipped: if
        // the second of three desktops fails, only seats at index 0 are assigned.
        if (seat == preset.seats.end() || seat.value() < 0 || seat.value() >= int(created.size()))
            continue;
        if (seated.contains(viewer))
            continue;  // `assign` seats every viewer under the key at once
        seated.insert(viewer);
        co_await screen_.assign(viewer, created[std::size_t(seat.value())]);
        if (!self)
            co_return;
    }
    diagnostics_.log(Diagnostics::Category::screen, preset.name,
                     QStringLiteral("preset applied: %1 screens").arg(created.size()));
    screen_.recordUsage(QStringLiteral("preset_applied"), {{QStringLiteral("desktops"), int(created.size())}});
}

}  // namespace qm
