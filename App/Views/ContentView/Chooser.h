#pragma once
// The share-or-watch chooser: the title block, the device name field ("OTHERS SEE YOU AS"),
// the two choices and the footer with the version. It shows the roomy column (spacing 30,
// padding 40) when the height allows and otherwise the compact one (18, 22) in a scroll area.

#include "App/DesignSystem/Components/VerticalFit.h"
#include "App/Views/NameBinding.h"

#include <QAbstractButton>

#include <functional>

namespace qm {

// One big choice: a symbol over a title on a plate, 196 by 134, a plain button.
class Choice : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize size{196, 134};

    Choice(const QString& icon, const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    QString icon() const { return icon_; }
    QSize sizeHint() const override { return size; }
    QSize minimumSizeHint() const override { return size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
};

class Chooser : public VerticalFit {
    Q_OBJECT
public:
    // `name` is the text of the name field, both ways; the choices call `share` and `watch`.
    Chooser(NameBinding name, std::function<void()> share, std::function<void()> watch, QWidget* parent = nullptr);

    // The column with `spacing` between its four blocks and `padding` around it.
    static QWidget* chooserBody(int spacing, int padding, const NameBinding& name, const std::function<void()>& share,
                                const std::function<void()>& watch);

    // "VERSION 1.2 (34)".
    static QString versionLine();
    // The field's placeholder: the host name without ".local".
    static QString placeholderName();
};

}  // namespace qm
