#pragma once
// A plain button that is only its text, in a font and a token colour, with padding around it
// that also takes clicks ("Back" under the host list, "Leave" over the video).

#include "App/DesignSystem/Theme/DynamicColor.h"

#include <QAbstractButton>
#include <QMargins>

#include <functional>

namespace qm {

class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(const QString& text, const QFont& font, DynamicColor color, QMargins padding,
               std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor color_;
    QMargins padding_;
};

}  // namespace qm
