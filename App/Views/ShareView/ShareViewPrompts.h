#pragma once
// The host screen's prompts and its trouble line.
//
// A `FollowingPrompt` is a window-modal box (opened with `open()`, never `exec()`) that follows
// a list: it is open while its subject exists, re-reads its texts whenever the list changes,
// closes when the list empties, and each button acts on the subject as the list holds it at the
// moment of the click. Closing the box without a button changes nothing, so a box that is still
// due comes back; `dismissed` may say otherwise.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QPushButton;

namespace qm {

class StyledLabel;

class FollowingPrompt final : public QObject {
    Q_OBJECT

public:
    struct Button {
        QString text;
        QMessageBox::ButtonRole role;  // the RejectRole button also answers Escape
        std::function<void()> action;
    };
    struct Content {
        std::function<bool()> due;
        std::function<QString()> title;
        std::function<QString()> message;  // an empty text: no message
        std::vector<Button> buttons;
        std::function<void()> dismissed;   // closed without a button; may be empty
    };

    FollowingPrompt(QWidget* owner, Content content);
    ~FollowingPrompt() override;

    // Opens the box when it is due and `mayOpen`; refreshes or closes an open one.
    void follow(bool mayOpen);
    bool isOpen() const { return box_ != nullptr; }
    QMessageBox* box() const { return box_; }

signals:
    // The box has closed and its answer has been acted on.
    void closed();

private:
    void refreshTexts();
    void finished();

    QWidget* owner_;
    Content content_;
    QPointer<QMessageBox> box_;
    std::map<QAbstractButton*, std::size_t> buttons_;
    QAbstractButton* answered_ = nullptr;
    bool silent_ = false;  // closed because it is no longer due: no action
    bool busy_ = false;    // acting on an answer
};

// What stops sharing, with the buttons that can resolve it: "Reopen App" when a relaunch is
// needed, otherwise "Open Privacy Settings" and "Try Again" unless told that no permission can
// help (the desktop limit). Shown on a plate.
class TroubleLine final : public QWidget {
    Q_OBJECT

public:
    explicit TroubleLine(QWidget* parent = nullptr);
    void present(const QString& text, bool relaunch, bool permissionFixes = true);
    QString text() const;

signals:
    void reopen();
    void openPrivacySettings();
    void tryAgain();

private:
    StyledLabel* text_;
    QPushButton* reopen_;
    QPushButton* privacy_;
    QPushButton* tryAgain_;
};

}  // namespace qm
