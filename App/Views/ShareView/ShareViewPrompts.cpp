// The host screen's questions (a viewer asking to watch, a viewer asking for control, the
// missing Accessibility) and its trouble line with the relaunch.

#include "App/Views/ShareView/ShareViewPrompts.h"

#include "App/EscapedText.h"

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Session/Session.h"
#include "App/Views/ShareView/ShareView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// The %1 is filled by control.message with the screen name of the display assigned to the first
// control request.
const QString kControlMessage = QStringLiteral(
    "They will be able to click, drag and scroll on %1 as if they were sitting here. You can take it back at any "
    "time, and moving your own mouse pauses them.");
const QString kAccessibilityTitle = QStringLiteral("Quillimarch needs Accessibility to pass on clicks");
const QString kAccessibilityMessage = QStringLiteral(
    "Open Settings shows what Accessibility needs on this computer; set that up, then quit and reopen Quillimarch. "
    "Nothing else in the app needs this, and no clicks are passed on until you hand control to somebody.");

}  // namespace

// FollowingPrompt

FollowingPrompt::FollowingPrompt(QWidget* owner, Content content) : QObject(owner), owner_(owner), content_(std::move(content)) {}

// Disconnects before deleting, so nothing the box emits while it is being deleted reaches
// finished() on a prompt that is itself being destroyed; box_ is a QPointer, so it is already null
// if the box went some other way.
FollowingPrompt::~FollowingPrompt()
{
    if (box_) {
        disconnect(box_, nullptr, this, nullptr);
        delete box_.data();
    }
}

// busy_ is set while finished() runs a button's action; that action may change the lists whose
// signals call followPrompts, and without this guard a new box could open, or the state be
// touched, in the middle of the answer.
void FollowingPrompt::follow(bool mayOpen)
{
    if (busy_)
        return;
    // An open box follows its list: while still due it only re-reads its texts, for instance when
    // the first invite changes; once no longer due it is rejected with silent_ set, so finished()
    // runs neither a button action nor dismissed.
    if (box_) {
        if (content_.due()) {
            refreshTexts();
        } else {
            silent_ = true;
            box_->done(QDialog::Rejected);
        }
        return;
    }
    // A closed prompt opens only when both allowed by the caller and due; an open one ignores
    // mayOpen above.
    if (!mayOpen || !content_.due())
        return;
    auto* box = new QMessageBox(owner_);
    box->setObjectName(QStringLiteral("prompt"));
    box->setWindowTitle(QStringLiteral("Quillimarch"));
    box->setIcon(QMessageBox::NoIcon);
    // Names in the texts come from other devices and the X server: never read as markup.
    box->setTextFormat(Qt::PlainText);
    for (std::size_t i = 0; i < content_.buttons.size(); ++i) {
        QPushButton* button = box->addButton(content_.buttons[i].text, content_.buttons[i].role);
        // "Give control" is "promptGiveControl", for the acceptance harness.
        QString name = QStringLiteral("prompt");
        // The object name is "prompt" plus each space-separated word with its first letter raised:
        // "Not now" gives "Not" and "Now", so "promptNotNow".
        for (const QString& word : content_.buttons[i].text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            name += word.left(1).toUpper() + word.mid(1);
        button->setObjectName(name);
        buttons_[button] = i;
        // With the RejectRole button as the escape button, Escape answers as that button, so
        // dismissed is reached only when the box closes without any button.
        if (content_.buttons[i].role == QMessageBox::RejectRole)
            box->setEscapeButton(button);
    }
    // Only the clicked button is stored here; finished() turns it into an index through buttons_.
    connect(box, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) { answered_ = button; });
    connect(box, &QDialog::finished, this, &FollowingPrompt::finished);
    // box_ is set before refreshTexts, which writes through it.
    box_ = box;
    refreshTexts();
    // open() returns at once; the answer arrives later through finished.
    box->open();
}

void FollowingPrompt::refreshTexts()
{
    box_->setText(content_.title());
    // A Content without a message function shows an empty informative text.
    box_->setInformativeText(content_.message ? content_.message() : QString());
    showPlainText(*box_);
}

// box_ is cleared before any action runs, so isOpen() is false during the action; the box is
// deleted later because this runs inside its own finished signal.
void FollowingPrompt::finished()
{
    QMessageBox* box = box_;
    box_ = nullptr;
    if (box)
        box->deleteLater();
    // Both exchanges reset the state for the next box. No recorded click, or a button not in the
    // map, gives index = buttons.size(), which selects dismissed below.
    const auto answered = buttons_.find(std::exchange(answered_, nullptr));
    const bool silent = std::exchange(silent_, false);
    const std::size_t index = answered == buttons_.end() ? content_.buttons.size() : answered->second;
    buttons_.clear();
    // A silent close skips both the action and dismissed, yet closed is still emitted so the other
    // prompts get their turn.
    if (!silent) {
        busy_ = true;
        if (index < content_.buttons.size())
            content_.buttons[index].action();
        else if (content_.dismissed)
            content_.dismissed();
        busy_ = false;
    }
    emit closed();
}

// TroubleLine

TroubleLine::TroubleLine(QWidget* parent) : QWidget(parent)
{
    // A footnote-sized danger text above a row of three buttons, each forwarding its click to the
    // signal of the same name.
    setObjectName(QStringLiteral("troubleLine"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(9);
    text_ = new StyledLabel(QString(), textFont(TextStyle::footnote), Cockpit::danger);
    text_->setObjectName(QStringLiteral("troubleText"));
    layout->addWidget(text_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const QFont small = systemFont(11);
    // Makes one small button, adds it to the row and returns it, so each button is created and
    // placed in the same order it appears.
    const auto button = [&](const QString& label, const char* name) {
        auto* b = new QPushButton(label);
        b->setObjectName(QLatin1String(name));
        b->setFont(small);
        buttons->addWidget(b);
        return b;
    };
    reopen_ = button(QStringLiteral("Reopen App"), "reopenButton");
    reopen_->setDefault(true);  // the prominent one
    privacy_ = button(QStringLiteral("Open Privacy Settings"), "privacyButton");
    tryAgain_ = button(QStringLiteral("Try Again"), "tryAgainButton");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(reopen_, &QPushButton::clicked, this, &TroubleLine::reopen);
    connect(privacy_, &QPushButton::clicked, this, &TroubleLine::openPrivacySettings);
    connect(tryAgain_, &QPushButton::clicked, this, &TroubleLine::tryAgain);
}

// With relaunch set, only Reopen App shows; without it, Open Privacy Settings and Try Again show
// when permissionFixes is set, and no button shows when both are false.
void TroubleLine::present(const QString& text, bool relaunch, bool permissionFixes)
{
    text_->setText(text);
    reopen_->setVisible(relaunch);
    privacy_->setVisible(!relaunch && permissionFixes);
    tryAgain_->setVisible(!relaunch && permissionFixes);
}

QString TroubleLine::text() const { return text_->text(); }

// ShareView: prompts

void ShareView::buildPrompts()
{
    // The invitation prompt is due while any invite waits; "Someone" covers a title read after the
    // list has emptied.
    FollowingPrompt::Content invitation;
    invitation.due = [this] { return !session_.invites().isEmpty(); };
    invitation.title = [this] {
        const QString name = session_.invites().isEmpty() ? QStringLiteral("Someone")
                                                          : session_.invites().first().peer.displayName();
        return name + QStringLiteral(" wants to watch your screen");
    };
    // Answers whichever invite is first at the moment of the click, and does nothing if the list
    // emptied meanwhile.
    const auto answer = [this](bool allow) {
        if (!session_.invites().isEmpty()) {
            const Session::Invite invite = session_.invites().first();
            invite.respond(allow);
        }
    };
    invitation.buttons = {{QStringLiteral("Allow"), QMessageBox::AcceptRole, [answer] { answer(true); }},
                          {QStringLiteral("Deny"), QMessageBox::RejectRole, [answer] { answer(false); }}};

    FollowingPrompt::Content control;
    // Due while any control request waits; both texts read the first request, the same one the
    // buttons act on.
    control.due = [this] { return !host_.broadcast->controlRequests().isEmpty(); };
    control.title = [this] {
        const QList<PeerId>& requests = host_.broadcast->controlRequests();
        const QString name = requests.isEmpty() ? QStringLiteral("Someone") : requests.first().displayName();
        return name + QStringLiteral(" wants to control this computer");
    };
    control.message = [this] {
        const QList<PeerId>& requests = host_.broadcast->controlRequests();
        // Display 0 is used when no request remains or the requester has no assignment.
        const std::uint32_t display = requests.isEmpty() ? 0 : host_.broadcast->assignments().value(requests.first(), 0);
        return kControlMessage.arg(screenName(display));
    };
    // "Not now" denies only the first request; later requests keep the box due, so it shows the
    // next one.
    control.buttons = {{QStringLiteral("Give control"), QMessageBox::DestructiveRole, [this] { giveControl(); }},
                       {QStringLiteral("Not now"), QMessageBox::RejectRole, [this] {
                            const QList<PeerId> requests = host_.broadcast->controlRequests();
                            if (!requests.isEmpty())
                                host_.broadcast->denyControl(requests.first());
                        }}};

    FollowingPrompt::Content accessibility;
    accessibility.due = [this] { return state_->needsAccessibility(); };
    accessibility.title = [] { return kAccessibilityTitle; };
    accessibility.message = [] { return kAccessibilityMessage; };
    // Every way out clears needsAccessibility, including closing the box, so the prompt does not
    // come straight back; only Open Settings also shows the needs window.
    accessibility.buttons = {{QStringLiteral("Open Settings"), QMessageBox::AcceptRole, [this] {
                                  state_->setNeedsAccessibility(false);
                                  host_.showNeeds();
                              }},
                             {QStringLiteral("Later"), QMessageBox::RejectRole, [this] { state_->setNeedsAccessibility(false); }}};
    accessibility.dismissed = [this] { state_->setNeedsAccessibility(false); };

    // The order of this list is the order followPrompts offers the single open slot: invitation,
    // then control, then accessibility.
    for (FollowingPrompt::Content* content : {&invitation, &control, &accessibility}) {
        auto* prompt = new FollowingPrompt(this, std::move(*content));
        // A new box opens only once the closed one has gone.
        connect(prompt, &FollowingPrompt::closed, this, [this] {
            QMetaObject::invokeMethod(this, &ShareView::followPrompts, Qt::QueuedConnection);
        });
        prompts_.push_back(prompt);
    }
    // Each of these changes what is due or what the texts say, so each one refreshes every prompt.
    connect(&session_, &Session::invitesChanged, this, &ShareView::followPrompts);
    connect(host_.broadcast.get(), &Broadcast::controlRequestsChanged, this, &ShareView::followPrompts);
    connect(host_.broadcast.get(), &Broadcast::assignmentsChanged, this, &ShareView::followPrompts);
    connect(state_, &ShareState::needsAccessibilityChanged, this, &ShareView::followPrompts);
    connect(state_, &ShareState::displaysChanged, this, &ShareView::followPrompts);
    // The first pass is queued, running after the construction that called buildPrompts has
    // returned.
    QMetaObject::invokeMethod(this, &ShareView::followPrompts, Qt::QueuedConnection);
}

// Example: nothing open, an invite and a control request both waiting; the invitation opens and
// sets open, so the control prompt is refused until the invitation closes and its closed signal
// queues another pass. Open boxes are still refreshed or closed whatever the flag.
void ShareView::followPrompts()
{
    // One box at a time: the others wait until it has closed.
    bool open = false;
    for (FollowingPrompt* prompt : prompts_)
        open = open || prompt->isOpen();
    for (FollowingPrompt* prompt : prompts_) {
        const bool wasOpen = prompt->isOpen();
        prompt->follow(!open);
        open = open || (!wasOpen && prompt->isOpen());
    }
}

void ShareView::giveControl()
{
    // The usage is recorded before checking that a request remains.
    recordUsage(QStringLiteral("control_granted"));
    const QList<PeerId> requests = host_.broadcast->controlRequests();
    if (requests.isEmpty())
        return;
    // Refused for want of Accessibility, the request stays and this prompt comes back.
    if (!host_.broadcast->setControl(requests.first(), true))
        refusedGrant();
}

// needsWindowShown_ is never reset in this code, so later refused grants in the same view show
// nothing more.
void ShareView::refusedGrant()
{
    // Where another desktop would show its own permission prompt, the "What this needs" window
    // shows once.
    if (needsWindowShown_)
        return;
    needsWindowShown_ = true;
    host_.showNeeds();
}

// A problem held by the share state hides any problem from the broadcast.
std::optional<QString> ShareView::issue() const
{
    if (state_->problem())
        return state_->problem();
    return host_.broadcast->problem();
}

void ShareView::openPrivacySettings() { host_.showNeeds(); }

void ShareView::tryAgain()
{
    // Queued, so the displays are reloaded after the click handling has returned.
    QMetaObject::invokeMethod(this, &ShareView::loadDisplays, Qt::QueuedConnection);
}

void ShareView::relaunch()
{
    // host_.relaunch() returns a reason only on failure; then the reason becomes the shown problem
    // and the app keeps running, otherwise it quits.
    if (std::optional<QString> why = host_.relaunch()) {
        state_->setProblem(QStringLiteral("Quillimarch could not be reopened: %1").arg(*why));
        return;
    }
    host_.quit();
}

}  // namespace qm
