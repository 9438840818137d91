#pragma once
// Chooses among variants of one content by the height they need: it shows the first child
// whose height (for the width offered) fits, else the last one, and gives it its whole area.
// The others stay hidden. The last variant is usually one that always fits (a scroll area).

#include <QWidget>

#include <vector>

namespace qm {

class VerticalFit : public QWidget {
    Q_OBJECT
public:
    explicit VerticalFit(QWidget* parent = nullptr);

    // Adds the next variant, tried after those added before. Takes ownership.
    void addVariant(QWidget* variant);
    // The variant shown at the current size.
    QWidget* chosen() const { return chosen_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The height `variant` needs at `width`.
    static int neededHeight(const QWidget* variant, int width);
    void choose();

    std::vector<QWidget*> variants_;
    QWidget* chosen_ = nullptr;
};

}  // namespace qm
