#pragma once
// The buttons of the viewer's toolbar: a tool button (a symbol, with or without its label
// text, filled with the accent while selected, faded while dimmed), a reaction button (the
// reaction's emoji), the closed toolbar's round button (the current tool's symbol) and the
// divider between the tools and the reactions. All are plain buttons with no bezel.

#include "App/DesignSystem/Components/Buttons.h"
#include "App/Packet/PacketTypes.h"
#include "App/VideoView.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace qm {

class ToolButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int minimumSide = 44;
    static constexpr qreal dimmedOpacity = 0.55;
    static constexpr qreal cornerRadius = 7;

    // `accessibly` is what assistive technologies read; the label text when absent.
    ToolButton(const QString& labelText, const QString& systemImage, bool named, bool selected, bool dimmed,
               const std::optional<QString>& accessibly, std::function<void()> action, QWidget* parent = nullptr);

    QString labelText() const { return text(); }
    bool isNamed() const { return named_; }
    bool isSelected() const { return selected_; }
    bool isDimmed() const { return dimmed_; }
    void setLabelText(const QString& text);
    void setSelected(bool selected);
    void setDimmed(bool dimmed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemImage_;
    bool named_;
    bool selected_;
    bool dimmed_;
    bool accessibleFromText_;
};

// The reaction's emoji, a text button 44 by 44; what assistive technologies read is its label
// ("Hand up", ...).
class ReactionButton : public TextButton {
    Q_OBJECT
public:
    ReactionButton(Packet::Reaction reaction, std::function<void()> action, QWidget* parent = nullptr);
    Packet::Reaction reaction() const { return reaction_; }
    QSize sizeHint() const override { return {44, 44}; }

private:
    Packet::Reaction reaction_;
};

// The closed toolbar: one round button showing the current tool.
class ClosedToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 44;

    explicit ClosedToolbarButton(std::function<void()> action, QWidget* parent = nullptr);
    void setTool(ViewerTool tool);
    ViewerTool tool() const { return tool_; }
    QSize sizeHint() const override { return {side, side}; }

    static QString symbol(ViewerTool tool);
    static QString accessibleLabel(ViewerTool tool);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewerTool tool_;
};

class ToolbarDivider : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qm
