#pragma once
// What a list shows while it is empty: a glyph (a symbol, or the searching indicator), a title
// and an optional message, padded 24, at most 320 wide and centred in wider space. The title's
// lines keep to one left edge; the message's lines are centred.

#include "Platform/Async/Clock.h"

#include <QWidget>

#include <optional>
#include <variant>

namespace qm {

class StyledLabel;

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    struct Icon {
        QString systemImage;
    };
    struct Spinner {};
    using Glyph = std::variant<Icon, Spinner>;

    static constexpr int maximumWidth = 320;
    static constexpr int padding = 24;

    EmptyStateView(const Glyph& glyph, const QString& title, const std::optional<QString>& message,
                   QWidget* parent = nullptr, Clock& clock = Clock::system());

    StyledLabel* title() const { return title_; }
    StyledLabel* message() const { return message_; }
    QWidget* glyph() const { return glyph_; }
    QWidget* column() const { return column_; }

    void setTitle(const QString& title);
    void setMessage(const std::optional<QString>& message);

private:
    QWidget* column_;
    QWidget* glyph_;
    StyledLabel* title_;
    StyledLabel* message_;
};

}  // namespace qm
