#pragma once
// Holds one widget at most `cap` wide, centred in the width it is given, at the height that
// widget needs for its width (so wrapping text keeps all its lines inside a layout).

#include <QWidget>

namespace qm {

class CappedWidth : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    CappedWidth(QWidget* content, int cap, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int contentHeight(int width) const;

    QWidget* content_;
    int cap_;
};

}  // namespace qm
