#pragma once
// A vertical scroll area that fills nothing behind its content, so what lies under it (the
// backdrop) shows through. A plain QScrollArea would not: its viewport fills itself, and
// setWidget() turns background filling on for the content it is given.

#include <QScrollArea>

namespace qm {

class ClearScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ClearScrollArea(QWidget* parent = nullptr);

    // Shows `content` (the area takes it) as wide as the area, scrolled vertically only, with
    // nothing filled behind it.
    void setContent(QWidget* content);
};

}  // namespace qm
