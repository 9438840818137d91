#pragma once
// The root view of the main window. Until onboarding has been finished once it shows only the
// onboarding; afterwards, over the backdrop, the share-or-watch chooser or the screen of the
// mode that has begun. It owns the window's peer session, the mode and the device name being
// edited. Beginning a mode stores the name and replaces the session (after the device key has
// loaded); leaving stops it and returns to the chooser. `QV_START` ("share" or "watch") begins
// a mode without the chooser being touched, once each time the chooser's stage appears.

#include "App/Session/Session.h"
#include "App/Views/NameBinding.h"
#include "Platform/Settings/StoredSetting.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class CockpitAurora;
class Chooser;
class OnboardingView;

class ContentView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { share, watch };

    // How the screens of the two modes are made: the one place that names them.
    struct Screens {
        std::function<QWidget*(Session& session, std::function<void()> leave, QWidget* parent)> share;
        std::function<QWidget*(Session& session, std::function<void()> leave, NameBinding name, QWidget* parent)> watch;
        // The application's screens.
        static Screens standard();
    };

    // What the root view is made of; tests give their own.
    struct Dependencies {
        Screens screens = Screens::standard();
        // A session named `name` (already cut to what a peer name may hold). Default: DNS-SD,
        // the device key.
        std::function<std::unique_ptr<Session>(const QString& name)> makeSession;
        // The idle session the view starts with; it takes no device key. Default: a key of its own.
        std::function<std::unique_ptr<Session>(const QString& name)> makeIdleSession;
        // Runs `then` once the device key has loaded (DeviceKey::whenLoaded).
        std::function<void(QObject* context, std::function<void()> then)> whenKeyLoaded;
        // "onboarding_finished" and other usage events.
        std::function<void(const QString& event)> recordUsage;
    };

    explicit ContentView(QWidget* parent = nullptr);
    explicit ContentView(Dependencies dependencies, QWidget* parent = nullptr);
    // Stops the session.
    ~ContentView() override;

    Session& session() const { return *session_; }
    const std::optional<Mode>& mode() const { return mode_; }
    NameBinding name() { return NameBinding(&name_); }
    // The shown content: the onboarding, the chooser or the mode's screen.
    QWidget* content() const;

    // The lower bound of the content: 1040 by 540 while sharing with the monitor shown, else
    // 660 by 540; none during onboarding.
    static QSize minimumFor(bool onboarding, std::optional<Mode> mode, bool showMonitor);

signals:
    void modeChanged();
    void sessionChanged();

private:
    void showOnboarding();
    void showStage();
    void autostart();
    void begin(Mode mode);
    void beginNow(Mode mode);
    void leave(int generation);
    void showContentForMode();
    void updateMinimumSize();

    Dependencies dependencies_;
    std::unique_ptr<Session> session_;
    std::optional<Mode> mode_;
    NameState name_;
    StoredBool showMonitor_;
    StoredBool hasOnboarded_;

    OnboardingView* onboarding_ = nullptr;
    CockpitAurora* stage_ = nullptr;  // the backdrop, holding the chooser or a screen
    Chooser* chooser_ = nullptr;
    QWidget* screen_ = nullptr;
    QPointer<QWidget> retiring_;  // the last screen let go, until it is deleted
    bool beginning_ = false;  // a begin waits for the device key
    int generation_ = 0;      // counts begins, so a late leave of an earlier screen does nothing
    bool closing_ = false;
};

}  // namespace qm
