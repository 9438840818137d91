/*
 * Builds three row-like widgets from shared pieces: StyledLabel texts, SymbolView glyphs and
 * plates painted through paintPlate. textColumn stacks a title over an optional detail, and
 * IconTile paints a tinted rounded square behind a symbol. ListRow puts its contents inside either
 * a PlainButton, when given an action, or a plain widget. Its selection state lives in selected_:
 * setSelected recolours the symbol and schedules a repaint, and paintEvent reads selected_ to
 * decide whether to draw the accent border.
 */
#include "App/DesignSystem/Components/Rows.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// A symbol in a 32 by 32 tile of its tint at 0.15 with 6-point continuous corners.
class IconTile : public QWidget {
public:
    IconTile(const QString& icon, DynamicColor tint, QWidget* parent) : QWidget(parent), tint_(tint)
    {
        setFixedSize(32, 32);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Text size 0 makes the symbol's size follow the font set on the next line.
        auto* symbol = new SymbolView(icon, tint, 0, this);
        symbol->setFont(textFont(TextStyle::body, QFont::Medium));
        layout->addWidget(symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tile's fill is the tint at 15% opacity, in the same 6-point continuous shape.
        painter.fillPath(continuousRoundedRect(rect(), 6), tint_.opacity(0.15).color());
    }

private:
    DynamicColor tint_;
};

QVBoxLayout* textColumn(StyledLabel* title, StyledLabel* detail)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(title);
    // A null detail leaves the title alone in the column.
    if (detail)
        column->addWidget(detail);
    return column;
}

}  // namespace

FeatureCard::FeatureCard(const QString& title, const QString& description, QWidget* mockup, QWidget* parent)
    : QWidget(parent), mockup_(mockup)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    if (mockup_) {
        // Fixed height with an expanding width: the illustration takes the card's full inner
        // width.
        mockup_->setFixedHeight(mockupHeight);
        mockup_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        stack->addWidget(mockup_);
    }
    stack->addWidget(new StyledLabel(title, textFont(TextStyle::subheadline, QFont::DemiBold), Cockpit::ink));
    stack->addWidget(new StyledLabel(description, textFont(TextStyle::footnote), Cockpit::inkSoft));
}

void FeatureCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPlate(painter, rect(), points(Radius::large));
}

InfoRow::InfoRow(const QString& icon, DynamicColor tint, const QString& title, const QString& description,
                 QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    row->addWidget(new IconTile(icon, tint, this), 0, Qt::AlignTop);
    row->addLayout(textColumn(new StyledLabel(title, textFont(TextStyle::body, QFont::DemiBold), Cockpit::ink),
                              new StyledLabel(description, textFont(TextStyle::footnote), Cockpit::inkSoft)),
                   1);
    row->addSpacing(8);  // the spacer: the texts take the rest of the width
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignTop);
}

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {}

// A PlainButton has no layout of its own until ListRow's constructor puts one on it, so its sizes
// come from that layout; with no layout it reports an invalid QSize.
QSize PlainButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

QSize PlainButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

ListRow::ListRow(const QString& icon, const QString& title, const std::optional<QString>& subtitle, bool selected,
                 QWidget* trailing, std::function<void()> action, QWidget* parent)
    : QWidget(parent), selected_(selected)
{
    // An empty std::function gives a plain widget, so the row neither takes clicks nor acts as a
    // button.
    if (action) {
        auto* button = new PlainButton(this);
        // The button is named after the row's title so accessibility tools can announce it.
        button->setAccessibleName(title);
        runOnClick(*button, std::move(action));
        content_ = button;
    } else {
        content_ = new QWidget(this);
    }
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The colour is chosen here at construction; setSelected changes it later.
    symbol_ = new SymbolView(icon, selected ? Cockpit::accent : Cockpit::inkSoft);
    symbol_->setFixedWidth(22);
    row->addWidget(symbol_);
    StyledLabel* subtitleLabel = nullptr;
    if (subtitle)
        subtitleLabel = new StyledLabel(*subtitle, textFont(TextStyle::caption, QFont::Medium, FontDesign::monospaced),
                                        Cockpit::inkSoft);
    QVBoxLayout* texts = textColumn(new StyledLabel(title, textFont(TextStyle::body, QFont::Medium), Cockpit::ink), subtitleLabel);
    texts->setAlignment(Qt::AlignVCenter);
    row->addLayout(texts);
    // The stretch pushes the trailing widget to the row's right end.
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);

    auto* padding = new QVBoxLayout(this);
    // The padding sits outside content_, so clicks in the padding do not reach the button.
    padding->setContentsMargins(12, 8, 12, 8);
    padding->addWidget(content_);
    setMinimumHeight(minimumHeight);
}

void ListRow::setSelected(bool selected)
{
    // An unchanged value returns early, so no repaint is scheduled.
    if (selected == selected_)
        return;
    selected_ = selected;
    symbol_->setColor(selected ? Cockpit::accent : Cockpit::inkSoft);
    update();
}

void ListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal radius = points(Radius::large);
    paintPlate(painter, rect(), radius);
    if (selected_)
        paintInnerBorder(painter, rect(), radius, Cockpit::accent, 1.5);
}

}  // namespace qm
