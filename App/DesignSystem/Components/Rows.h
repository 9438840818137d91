#pragma once
// The feature card, the information row and the list row.

#include "App/DesignSystem/Theme/DynamicColor.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace qm {

class StyledLabel;
class SymbolView;

// An illustration 96 high over a title and a description that wraps onto as many lines as it
// needs, padded 12, on a plate with `Radius.large`. Takes ownership of `mockup`.
class FeatureCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int mockupHeight = 96;

    FeatureCard(const QString& title, const QString& description, QWidget* mockup, QWidget* parent = nullptr);
    QWidget* mockup() const { return mockup_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* mockup_;
};

// A tinted symbol tile, a title over a wrapping description, and a trailing widget; padded 8
// above and below, with no background. Takes ownership of `trailing` (may be null).
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& icon, DynamicColor tint, const QString& title, const QString& description,
            QWidget* trailing, QWidget* parent = nullptr);
};

// A row on a plate: a symbol, a title with an optional monospaced subtitle, and a trailing
// widget; at least 44 high. With an action its content (not its padding) is a plain button that
// runs it; without one it is not a button at all. Selected: the symbol in the accent and a
// 1.5-point accent border over the plate's hairline. Takes ownership of `trailing` (may be null).
class ListRow : public QWidget {
    Q_OBJECT
public:
    ListRow(const QString& icon, const QString& title, const std::optional<QString>& subtitle, bool selected,
            QWidget* trailing, std::function<void()> action, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The content row: a button when the row has an action.
    QWidget* content() const { return content_; }

    static constexpr int minimumHeight = 44;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    SymbolView* symbol_;
    bool selected_;
};

// The list row's content when it runs an action: a plain button with no look of its own.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace qm
