#pragma once
// Text and symbols painted in a token colour, resolved at paint time, so a change of appearance
// only repaints them. `StyledLabel` wraps onto as many lines as its width needs and reports the
// height that takes (height for width), so it is never cut off.

#include "App/DesignSystem/Theme/DynamicColor.h"

#include <QWidget>

namespace qm {

class StyledLabel : public QWidget {
    Q_OBJECT
public:
    // How wrapped lines sit: `leading` lines start at the left edge of the label, `centred` lines
    // are centred each, `leadingBlock` lines start at one left edge but the block of them is
    // centred in the label's width (a text that is narrower than its room, centred).
    enum class Lines { leading, centred, leadingBlock };

    StyledLabel(const QString& text, const QFont& font, DynamicColor color, Lines lines = Lines::leading,
                QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    DynamicColor color() const { return color_; }
    void setColor(DynamicColor color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Width of the widest line when wrapped at `width`.
    int blockWidth(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textBounds(int width) const;

    QString text_;
    DynamicColor color_;
    Lines lines_;
};

// A named symbol at the size of the widget's font (or a fixed text size), in a token colour,
// centred in the widget.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    // `textPixelSize` 0 takes the size from the widget's font.
    SymbolView(const QString& name, DynamicColor color, qreal textPixelSize = 0, QWidget* parent = nullptr);

    QString name() const { return name_; }
    DynamicColor color() const { return color_; }
    void setColor(DynamicColor color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal textSize() const;

    QString name_;
    DynamicColor color_;
    qreal textPixelSize_;
};

}  // namespace qm
