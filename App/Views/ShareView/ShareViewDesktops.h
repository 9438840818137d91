#pragma once
// The pieces of the host screen's desktop and preset controls: the small buttons of the row
// (menus and the Preview button), the row that keeps its items on one line while they fit and
// otherwise puts what new viewers see on a second line, and the prompt that names a preset.

#include <QDialog>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;

namespace qm {

class ShareState;

// A small plain button with a symbol and (unless icon-only) a label, on a plate; with a menu,
// a press opens it. Its label is also what assistive technologies read.
class ControlButton final : public QToolButton {
    Q_OBJECT
public:
    ControlButton(const QString& label, const QString& symbol, bool iconOnly = false, QWidget* parent = nullptr);
    // Gives the button a menu of its own (owned by the button) and returns it.
    QMenu* makeMenu();
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString symbol_;
    bool iconOnly_;
};

// The row: the buttons at their ideal sizes, then what new viewers see at the far end; when the
// width cannot hold them all, what new viewers see moves to a second line, at its far end.
class DesktopControls final : public QWidget {
    Q_OBJECT
public:
    DesktopControls(std::vector<QWidget*> buttons, QWidget* fallback, QWidget* parent = nullptr);
    // Whether everything stands on one line now.
    bool oneLine() const { return oneLine_; }
    // Chooses the arrangement again (after a button was shown or hidden).
    void refit();
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shown buttons with their spacing.
    int buttonsWidth() const;
    int oneLineWidth() const;
    void arrange(bool oneLine);

    std::vector<QWidget*> buttons_;
    QWidget* fallback_;
    QHBoxLayout* top_;
    QHBoxLayout* bottom_;
    bool oneLine_ = true;
};

// "Name this setup": a text field bound to the state's `presetName`, Save and Cancel. It is open
// while the state's `naming` is set; either button (or closing it) clears `naming`. Window-modal,
// opened with `open()`.
class PresetNamePrompt final : public QDialog {
    Q_OBJECT
public:
    PresetNamePrompt(ShareState& state, std::function<void(const QString&)> save, QWidget* owner);
    QLineEdit* field() const { return field_; }

private:
    void follow();

    ShareState& state_;
    QLineEdit* field_;
    QPushButton* save_;
};

}  // namespace qm
