#pragma once
// The three small drawings of the onboarding's feature cards: a window passing its picture to a
// phone (`ShareMockup`), a window with an extra screen beside it passed to a phone
// (`ExtendMockup`) and a shared screen with a drawn stroke, a pointer and a reaction
// (`InteractMockup`). Static, without state or input; every colour is a token, so they follow
// the appearance. Each takes all the room it is given and centres its drawing in it.

#include "App/DesignSystem/Theme/DynamicColor.h"

#include <QWidget>

class QPainter;

namespace qm {

namespace mockup {

// A miniature window of `size` with two content bars in `tint` (0.45 and 0.3 of its width).
void paintMiniWindow(QPainter& painter, const QRectF& frame, DynamicColor tint);
// A 26 by 40 miniature phone with two content bars (18 and 11 wide) in `tint`.
void paintMiniPhone(QPainter& painter, QPointF topLeft, DynamicColor tint);
// Three 4-point dots 3 apart, standing for the hop between devices (18 by 4).
void paintHopDots(QPainter& painter, QPointF topLeft);

inline constexpr QSizeF miniPhoneSize{26, 40};
inline constexpr QSizeF hopDotsSize{18, 4};

}  // namespace mockup

class ShareMockup : public QWidget {
    Q_OBJECT
public:
    explicit ShareMockup(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ExtendMockup : public QWidget {
    Q_OBJECT
public:
    explicit ExtendMockup(QWidget* parent = nullptr);
    // Where the parts are drawn in a mockup of `size`: the 74 by 52 frame, the window centred in
    // it, and the extra screen sticking out 14 right of and 10 below the window.
    struct Parts {
        QRectF frame, window, extra;
    };
    static Parts parts(QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class InteractMockup : public QWidget {
    Q_OBJECT
public:
    explicit InteractMockup(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qm
