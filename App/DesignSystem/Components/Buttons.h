#pragma once
// The primary button, the symbol button and the text button.

#include "App/DesignSystem/Theme/DynamicColor.h"

#include <QAbstractButton>
#include <QMargins>

#include <functional>

namespace qm {

// Runs `action` (when there is one) on every click of `button`.
void runOnClick(QAbstractButton& button, std::function<void()> action);

// The look of the onboarding's main buttons: the label in body semibold `Cockpit.ink` on
// `Cockpit.surfaceElevated` with 10-point continuous corners and a hairline inner border, the
// whole at 0.85 opacity while pressed. At least 44 high, as wide as it is offered. No look of its
// own for disabled or hovered.
struct PrimaryButtonStyle {
    static constexpr int minimumHeight = 44;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal pressedOpacity = 0.85;

    static QFont font();
    static void paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed);
};

// A push button drawn in `PrimaryButtonStyle`.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain 44 by 44 button showing the symbol `systemImage` in `tint`, at the size of its font
// (which the caller sets, or inherits). The whole square takes clicks; `label` is its tooltip and
// what assistive technologies read.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 44;

    IconButton(const QString& systemImage, const QString& label, DynamicColor tint, std::function<void()> action,
               QWidget* parent = nullptr);

    QString systemImage() const { return systemImage_; }
    QString label() const { return label_; }
    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString systemImage_;
    QString label_;
    DynamicColor tint_;
};

// A plain button that is only its text, in a font and a token colour, with padding around it that
// also takes clicks, drawn at an opacity (1 unless set): the viewer screen's "Back" and "Leave",
// the onboarding's "Back".
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString& text, const QFont& font, DynamicColor color, QMargins padding,
               std::function<void()> action = {}, QWidget* parent = nullptr);

    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor color_;
    QMargins padding_;
    qreal opacity_ = 1;
};

}  // namespace qm
