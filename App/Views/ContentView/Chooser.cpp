/*
 * Builds the share-or-watch start screen as two variants of the same column, one roomy and one
 * compact, and hands both to the `VerticalFit` base. Each column stacks a title block, the name
 * field, two big `Choice` buttons and a footer. The name field is bound both ways to a
 * `NameBinding`: edits write into it, and outside changes are copied back into the field. Each
 * `Choice` paints its own plate, with an accent symbol above a centred title.
 */
#include "App/Views/ContentView/Chooser.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/CappedWidth.h"
#include "App/DesignSystem/Components/ClearScrollArea.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"
#include "App/DeviceName.h"
#include "App/Release.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// The symbol's point size, the title's point size and the gap between them, all used only by
// `Choice::paintEvent`.
constexpr int kSymbolSize = 26;
constexpr int kTitleSize = 13;
constexpr int kLabelGap = 12;

QFont choiceTitleFont() { return systemFont(kTitleSize, QFont::DemiBold); }

// A margin-free vertical layout, so that only the column's own spacing separates the blocks.
QVBoxLayout* block(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

StyledLabel* centredLabel(const QString& name, const QString& text, const QFont& font, DynamicColor color)
{
    auto* label = new StyledLabel(text, font, color, StyledLabel::Lines::centred);
    // Each label gets an object name so it can be found by name.
    label->setObjectName(name);
    return label;
}

StyledLabel* eyebrowLabel(const QString& name, const QString& text, DynamicColor color)
{
    // Only the eyebrow's text and font are taken; the colour is the caller's.
    const StyledText eyebrow = Cockpit::eyebrow(text);
    return centredLabel(name, eyebrow.text, eyebrow.font, color);
}

// The name field: plain, centred body text padded 7 by 12, at most 260 wide, on a plate.
QWidget* nameField(const NameBinding& name)
{
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("nameField"));
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(textFont(TextStyle::body));
    field->setPlaceholderText(Chooser::placeholderName());
    field->setText(name.get());
    field->setTextMargins(12, 7, 12, 7);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Transparent over the plate; the text in `ink`, the selection in the accent.
    auto applyTokens = [field] {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Cockpit::ink.color());
        palette.setColor(QPalette::Highlight, Cockpit::accent.color());
        palette.setColor(QPalette::PlaceholderText, Cockpit::inkSoft.color());
        field->setPalette(palette);
    };
    applyTokens();
    // The field is the connection's context, so the connection ends when the field is destroyed.
    QObject::connect(&Appearance::shared(), &Appearance::changed, field, applyTokens);
    // `textEdited` fires only for typing, not for `setText`. Updates pushed in by the binding
    // therefore never write back into it.
    QObject::connect(field, &QLineEdit::textEdited, field, [name](const QString& text) { name.set(text); });
    name.observe(field, [field](const QString& text) {
        // `setText` is skipped when the text is already equal, so an echo of the user's own edit
        // leaves the caret where it is.
        if (field->text() != text)
            field->setText(text);
    });
    // The field sits on a medium-radius plate, and the plate is capped at 260 wide.
    return new CappedWidth(plate(field, Radius::medium), 260);
}

}  // namespace

Choice::Choice(const QString& icon, const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon)
{
    // The title is stored as the button's text and read back in `paintEvent`.
    setText(title);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    // The click action is attached through `runOnClick`, so the button carries no slot of its own.
    runOnClick(*this, std::move(action));
}

void Choice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPlate(painter, rect(), points(Radius::large));
    const auto glyph = symbolGlyph(icon_);
    // The symbol's height comes from its font's metrics when a glyph exists; otherwise
    // `kSymbolSize` is used as the height.
    const qreal symbolHeight = glyph ? QFontMetricsF(symbolFont(*glyph, kSymbolSize)).height() : kSymbolSize;
    const QFont titleFont = choiceTitleFont();
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    // The symbol, gap and title are centred as one stack. If the symbol measured 31 and the title
    // 16, then on the 134-high plate top = (134 - (31 + 12 + 16)) / 2 = 37.5.
    const qreal top = (height() - (symbolHeight + kLabelGap + titleHeight)) / 2;
    paintSymbol(painter, QRectF(0, top, width(), symbolHeight), icon_, kSymbolSize, Cockpit::accent.color());
    painter.setFont(titleFont);
    painter.setPen(Cockpit::ink.color());
    painter.drawText(QRectF(0, top + symbolHeight + kLabelGap, width(), titleHeight), Qt::AlignCenter, text());
}

QString Chooser::versionLine()
{
    // Built from `Release::version()` and `Release::build()`, in that order.
    return QStringLiteral("VERSION %1 (%2)").arg(Release::version(), Release::build());
}

// The placeholder is derived from the local host name through `DeviceName::fromHostName`.
QString Chooser::placeholderName() { return DeviceName::fromHostName(QHostInfo::localHostName()); }

QWidget* Chooser::chooserBody(int spacing, int padding, const NameBinding& name, const std::function<void()>& share,
                              const std::function<void()>& watch)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // This stretch and the one at the end centre the four blocks vertically when the column has
    // room to spare.
    column->addStretch(1);

    QVBoxLayout* title = block(10);
    title->addWidget(centredLabel(QStringLiteral("chooserTitle"), QStringLiteral("Quillimarch"),
                                  textFont(TextStyle::largeTitle, QFont::DemiBold, FontDesign::serif), Cockpit::ink));
    title->addWidget(centredLabel(QStringLiteral("chooserHeadline"),
                                  QStringLiteral("Your computer, on every screen in the room."),
                                  textFont(TextStyle::headline), Cockpit::ink));
    StyledLabel* lede = centredLabel(
        QStringLiteral("chooserLede"),
        QStringLiteral("Share your computer screen, grant remote control, or extend your desktop to another "
                       "device\u2014all over Wi-Fi."),
        textFont(TextStyle::callout), Cockpit::inkSoft);
    // The lede is capped at 380 wide so it wraps instead of spanning the whole column.
    title->addWidget(new CappedWidth(lede, 380));
    column->addLayout(title);

    QVBoxLayout* naming = block(7);
    naming->addWidget(eyebrowLabel(QStringLiteral("nameEyebrow"), QStringLiteral("OTHERS SEE YOU AS"), Cockpit::inkSoft));
    naming->addWidget(nameField(name));
    column->addLayout(naming);

    auto* choices = new QHBoxLayout;
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(14);
    // The stretches on both sides centre the two fixed-size choices horizontally, 14 apart.
    choices->addStretch(1);
    auto* shareChoice = new Choice(QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Share my screen"), share);
    shareChoice->setObjectName(QStringLiteral("shareChoice"));
    auto* watchChoice = new Choice(QStringLiteral("play.rectangle"), QStringLiteral("Watch someone"), watch);
    watchChoice->setObjectName(QStringLiteral("watchChoice"));
    choices->addWidget(shareChoice, 0, Qt::AlignVCenter);
    choices->addWidget(watchChoice, 0, Qt::AlignVCenter);
    choices->addStretch(1);
    column->addLayout(choices);

    QVBoxLayout* footer = block(5);
    // The footer gets 6 more above it than the column spacing alone would give.
    footer->setContentsMargins(0, 6, 0, 0);
    footer->addWidget(eyebrowLabel(QStringLiteral("footerNote"), QStringLiteral("PEER TO PEER \u00B7 LOCAL NETWORK ONLY \u00B7 H.264"),
                                   Cockpit::inkSoft.opacity(0.7)));
    footer->addWidget(eyebrowLabel(QStringLiteral("versionFooter"), versionLine(), Cockpit::inkSoft.opacity(0.55)));
    column->addLayout(footer);
    column->addStretch(1);
    return body;
}

Chooser::Chooser(NameBinding name, std::function<void()> share, std::function<void()> watch, QWidget* parent)
    : VerticalFit(parent)
{
    setObjectName(QStringLiteral("chooser"));
    // Both variants are built with the same binding and actions, so the name field exists twice.
    // Each copy observes the binding, which keeps them in step.
    QWidget* roomy = chooserBody(30, 40, name, share, watch);
    roomy->setObjectName(QStringLiteral("roomyChooser"));
    addVariant(roomy);

    auto* scroll = new ClearScrollArea;  // the backdrop shows through
    scroll->setObjectName(QStringLiteral("compactChooser"));
    // The compact column goes into a scroll area so it can still be reached when even it does not
    // fit.
    scroll->setContent(chooserBody(18, 22, name, share, watch));
    addVariant(scroll);
}

}  // namespace qm
