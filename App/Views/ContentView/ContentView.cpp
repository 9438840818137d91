/*
 * Acts as the app's root view, which always owns a session. It starts with an idle one that has a
 * key of its own, and it shows the onboarding until the stored `HasOnboarded` flag is set. After
 * that it shows the stage with the chooser. Choosing a mode waits for the device key, swaps in a
 * fresh session, starts browsing or hosting, and puts the mode's screen on the stage. Each
 * screen's leave action carries the generation it was made in, so only the current screen can
 * return to the chooser. Teardown deletes the screens before stopping the session they hold.
 */
#include "App/Views/ContentView/ContentView.h"

#include "App/DesignSystem/Effects/CockpitAurora.h"
#include "App/DeviceKey.h"
#include "App/DeviceName.h"
#include "App/Launch.h"
#include "App/Views/ContentView/Chooser.h"
#include "App/Views/OnboardingView/OnboardingView.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/PeerId.h"
#include "Platform/Reporting/UsageLog.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

std::unique_ptr<Session> sessionWithDeviceKey(const QString& name)
{
    return std::make_unique<Session>(Session::Setup{}, name);
}

// The idle session never goes on the network, so it gets a key of its own: the device key may
// still be loading.
std::unique_ptr<Session> sessionWithOwnKey(const QString& name)
{
    Session::Setup setup;
    // If creating an identity fails, the setup keeps no identity and the session is made anyway.
    if (auto own = net::DeviceIdentity::create())
        setup.identity = std::make_shared<const net::DeviceIdentity>(std::move(own).value());
    return std::make_unique<Session>(std::move(setup), name);
}

// Each missing dependency is filled with its default, so later calls need no checks for empty
// functions.
ContentView::Dependencies completed(ContentView::Dependencies dependencies)
{
    if (!dependencies.makeSession)
        dependencies.makeSession = sessionWithDeviceKey;
    if (!dependencies.makeIdleSession)
        dependencies.makeIdleSession = sessionWithOwnKey;
    if (!dependencies.whenKeyLoaded)
        dependencies.whenKeyLoaded = DeviceKey::whenLoaded;
    if (!dependencies.recordUsage)
        dependencies.recordUsage = [](const QString& event) { reporting::UsageLog::shared().record(event); };
    return dependencies;
}

// The name a session is made with: what a peer name can hold (at most 63 bytes of UTF-8, cut at
// a character boundary; never empty).
QString sessionName() { return cleanDisplayName(DeviceName::current()); }

void setMargins0(QVBoxLayout* layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

}  // namespace

ContentView::ContentView(QWidget* parent) : ContentView(Dependencies{}, parent) {}

ContentView::ContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      dependencies_(completed(std::move(dependencies))),
      name_(DeviceName::current()),
      showMonitor_(QStringLiteral("ShowMonitor"), false),
      hasOnboarded_(QStringLiteral("HasOnboarded"), false)
{
    setObjectName(QStringLiteral("contentView"));
    // The view owns a session from construction on; `beginNow` replaces it with a networked one.
    session_ = dependencies_.makeIdleSession(sessionName());
    setMargins0(new QVBoxLayout(this));
    connect(&showMonitor_, &StoredSetting::changed, this, [this] { updateMinimumSize(); });
    // The flag can turn on while the onboarding is shown, which is how the onboarding's finish
    // action moves on to the stage.
    connect(&hasOnboarded_, &StoredSetting::changed, this, [this] {
        if (hasOnboarded_.value() && onboarding_)
            showStage();
    });
    if (hasOnboarded_.value())
        showStage();
    else
        showOnboarding();
}

ContentView::~ContentView()
{
    // Setting `closing_` makes `begin`, a pending key callback and `leave` do nothing during
    // teardown.
    closing_ = true;
    // The screens hold the session: they go first, the session is stopped after them.
    delete onboarding_;
    delete stage_;
    session_->stop();
}

QWidget* ContentView::content() const
{
    // The onboarding takes precedence, then a mode's screen, then the chooser.
    if (onboarding_)
        return onboarding_;
    return screen_ ? screen_ : chooser_;
}

QSize ContentView::minimumFor(bool onboarding, std::optional<Mode> mode, bool showMonitor)
{
    if (onboarding)
        return {0, 0};
    // Sharing with the monitor on needs 1040 by 540; any other mode needs 660 by 540, and the
    // onboarding needs no minimum.
    return {showMonitor && mode == Mode::share ? 1040 : 660, 540};
}

void ContentView::updateMinimumSize()
{
    setMinimumSize(minimumFor(onboarding_ != nullptr, mode_, showMonitor_.value()));
}

void ContentView::showOnboarding()
{
    onboarding_ = new OnboardingView([this] { hasOnboarded_.setValue(true); }, this, dependencies_.recordUsage);
    layout()->addWidget(onboarding_);
    updateMinimumSize();
}

void ContentView::showStage()
{
    if (onboarding_) {
        // Called from the onboarding's own button: it goes once that has returned.
        onboarding_->hide();
        onboarding_->deleteLater();
        // The pointer is cleared at once, so `content()` and the minimum size stop counting the
        // onboarding before it is deleted.
        onboarding_ = nullptr;
    }
    // The stage is built once; later calls only remove the onboarding.
    if (stage_)
        return;
    stage_ = new CockpitAurora(this);
    stage_->setObjectName(QStringLiteral("stage"));
    setMargins0(new QVBoxLayout(stage_));
    chooser_ = new Chooser(
        name(), [this] { begin(Mode::share); }, [this] { begin(Mode::watch); }, stage_);
    stage_->layout()->addWidget(chooser_);
    layout()->addWidget(stage_);
    stage_->show();
    updateMinimumSize();
    // The launch automation runs each time the stage appears (not when the mode changes).
    postTo(this, [this] { autostart(); });
}

void ContentView::autostart()
{
    // A mode already chosen wins over the launch setting. Only "share" and "watch" start anything,
    // and any other value is ignored.
    if (mode_)
        return;
    const auto start = Launch::value(QStringLiteral("QV_START"), QStringLiteral("QVStart"));
    if (!start)
        return;
    if (*start == QLatin1String("share"))
        begin(Mode::share);
    else if (*start == QLatin1String("watch"))
        begin(Mode::watch);
}

void ContentView::begin(Mode mode)
{
    // `beginning_` drops a second choice made while the key is still loading, so only one session
    // is made.
    if (beginning_ || mode_ || closing_)
        return;
    beginning_ = true;
    dependencies_.whenKeyLoaded(this, [this, mode] {
        beginning_ = false;
        // This is checked again because a mode may have started, or the view may be closing, while
        // the callback waited.
        if (!mode_ && !closing_)
            beginNow(mode);
    });
}

void ContentView::beginNow(Mode mode)
{
    // The name typed in the field is saved before the new session is made, so `sessionName()`
    // picks it up.
    DeviceName::set(name_.text());
    session_->stop();
    std::unique_ptr<Session> old = std::exchange(session_, dependencies_.makeSession(sessionName()));
    // A screen still waiting for deletion keeps the old session alive as its child; without one,
    // the old session is destroyed here.
    if (retiring_)
        old.release()->setParent(retiring_);  // a screen on its way out still holds it
    old.reset();
    emit sessionChanged();
    if (mode == Mode::watch)
        session_->startBrowsing();
    else
        session_->startHosting();
    mode_ = mode;
    // The new generation makes leave actions from earlier screens no-ops. A screen made in
    // generation 2 calling leave after this step to 3 returns without effect.
    ++generation_;
    showContentForMode();
    updateMinimumSize();
    emit modeChanged();
}

void ContentView::leave(int generation)
{
    if (closing_ || generation != generation_ || !mode_)
        return;
    // The session is only stopped here and kept; the next `beginNow` replaces it.
    session_->stop();
    mode_.reset();
    showContentForMode();
    updateMinimumSize();
    emit modeChanged();
}

void ContentView::showContentForMode()
{
    if (screen_) {
        // The screen may be the caller (its leave action): it goes once that has returned.
        screen_->hide();
        screen_->deleteLater();
        // `retiring_` lets `beginNow` hand the outgoing session to this screen until the screen is
        // deleted.
        retiring_ = screen_;
        screen_ = nullptr;
    }
    if (!mode_) {
        chooser_->show();
        return;
    }
    chooser_->hide();
    const int generation = generation_;
    // The action holds only a guarded pointer and its generation, so it is inert once the view is
    // gone or a newer mode has begun.
    auto leaveAction = [self = QPointer<ContentView>(this), generation] {
        if (self)
            self->leave(generation);
    };
    if (*mode_ == Mode::share) {
        screen_ = dependencies_.screens.share(*session_, leaveAction, stage_);
        // A default object name is given only when the factory set none.
        if (screen_ && screen_->objectName().isEmpty())
            screen_->setObjectName(QStringLiteral("shareView"));
    } else {
        screen_ = dependencies_.screens.watch(*session_, leaveAction, name(), stage_);
        if (screen_ && screen_->objectName().isEmpty())
            screen_->setObjectName(QStringLiteral("watchView"));
    }
    // A factory may return null, and then nothing is added to the stage.
    if (screen_) {
        stage_->layout()->addWidget(screen_);
        screen_->show();
    }
}

}  // namespace qm
