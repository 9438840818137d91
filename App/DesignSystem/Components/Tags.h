#pragma once
// Small labels: the eyebrow badge and the keycap tag.

#include "App/DesignSystem/Theme/DynamicColor.h"

#include <QWidget>

namespace qm {

// `text` in capitals (caption, bold, tracked 0.4) in `Cockpit.accent` on a capsule of the accent
// at 0.12, padded 8 by 4.
class EyebrowBadge : public QWidget {
    Q_OBJECT
public:
    explicit EyebrowBadge(const QString& text, QWidget* parent = nullptr);
    QString shownText() const { return shown_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shown_;
};

// `text` (caption 2, monospaced, medium) in `tint` on a keycap: a `keycapTop` to `keycapBottom`
// gradient with 4-point continuous corners and a hairline inner border, padded 4 by 2. The tint
// colours the text only.
class KeycapTag : public QWidget {
    Q_OBJECT
public:
    KeycapTag(const QString& text, DynamicColor tint, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    DynamicColor tint() const { return tint_; }
    void setTint(DynamicColor tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The tag's font, and its look for views that paint tags themselves: the keycap filling
    // `box` with `text` centred in it, padded 4 by 2.
    static QFont tagFont();
    static void paint(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    DynamicColor tint_;
};

}  // namespace qm
