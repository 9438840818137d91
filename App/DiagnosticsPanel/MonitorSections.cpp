/*
 * Builds the monitor's two upper sections and the small widgets they are made of. GOING OUT keeps
 * one DisplayBlock per display in hub.rates(): a name, five figure views and a frame timeline
 * shown only while frames are on. ARRIVING keeps one ViewerBlock per viewer in hub.delivery(): a
 * name, a verdict, counts and a gaps line shown only when there is one. On each refresh, a section
 * re-reads the hub map and reconciles its blocks against the map's keys, keeping, deleting or
 * creating block widgets, then fills every block. Each section's layout starts with two fixed
 * items, a title and an "empty" label, and blocks always follow them.
 */
#include "App/DiagnosticsPanel/MonitorSections.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Components/Tags.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Diagnostics/Diagnostics.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qm::monitor {

namespace {

StyledLabel* eyebrowLabel(const QString& text, QWidget* parent)
{
    const StyledText eyebrow = Cockpit::eyebrow(text);
    return new StyledLabel(eyebrow.text, eyebrow.font, Cockpit::inkSoft, StyledLabel::Lines::leading, parent);
}

StyledLabel* nameLabel(QWidget* parent)
{
    // Display and viewer names share this 12-point demibold style.
    return new StyledLabel(QString(), systemFont(12, QFont::DemiBold), Cockpit::ink, StyledLabel::Lines::leading, parent);
}

// Shows one block per key of `keys` (already in display order) right after the first
// `fixedItems` items of `layout`: blocks of keys that went are deleted, new ones made with
// `make`, and every block is placed in order.
template <typename Key, typename Block, typename Make>
void reconcile(QVBoxLayout* layout, int fixedItems, std::map<Key, Block*>& blocks, const std::vector<Key>& keys, Make make)
{
    // First pass: blocks whose key has gone are deleted. The lookup is linear, so a refresh costs
    // blocks × keys comparisons.
    for (auto it = blocks.begin(); it != blocks.end();) {
        if (std::find(keys.begin(), keys.end(), it->first) == keys.end()) {
            delete it->second;
            it = blocks.erase(it);
        } else {
            ++it;
        }
    }
    int index = fixedItems;
    for (const Key& key : keys) {
        // operator[] inserts a null pointer for an unseen key, so the null check below tells a new
        // block from a kept one.
        Block*& block = blocks[key];
        if (!block)
            block = make();
        else
            layout->removeWidget(block);
        layout->insertWidget(index++, block);
    }
}

}  // namespace

QFont monoCaption() { return textFont(TextStyle::caption, QFont::Medium, FontDesign::monospaced); }
QFont monoCaption2() { return textFont(TextStyle::caption2, QFont::Medium, FontDesign::monospaced); }

// Legend ------------------------------------------------------------------------------------

namespace {
constexpr int swatchSide = 7;
constexpr int swatchGap = 3;
}  // namespace

Swatch::Swatch(DynamicColor color, const QString& label, QWidget* parent) : QWidget(parent), color_(color), label_(label)
{
    setFont(monoCaption2());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Swatch::sizeHint() const
{
    // For example, a label 30 wide gives 7 + 3 + 30 = 40; the height is the larger of the swatch
    // and a text line.
    return {swatchSide + swatchGap + fontMetrics().horizontalAdvance(label_), std::max(swatchSide, fontMetrics().height())};
}

void Swatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square is centred vertically in whatever height the layout gives.
    const QRectF square(0, (height() - swatchSide) / 2.0, swatchSide, swatchSide);
    painter.fillPath(continuousRoundedRect(square, 1), color_.color());
    painter.setPen(Cockpit::inkSoft.color());
    painter.drawText(QRectF(swatchSide + swatchGap, 0, width() - swatchSide - swatchGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// Figures -----------------------------------------------------------------------------------

FigureView::FigureView(QWidget* parent)
    : QWidget(parent), keycap_(new KeycapTag(QString(), Cockpit::ink, this)),
      unit_(new StyledLabel(QString(), monoCaption2(), Cockpit::inkSoft, StyledLabel::Lines::leading, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(keycap_, 0, Qt::AlignLeft);
    layout->addWidget(unit_, 0, Qt::AlignLeft);
}

void FigureView::set(const Figure& figure)
{
    keycap_->setText(figure.value);
    // A warning figure switches its keycap to the danger tint; every other figure uses ink.
    keycap_->setTint(figure.warn ? Cockpit::danger : Cockpit::ink);
    unit_->setText(figure.unit);
}

// Timeline ----------------------------------------------------------------------------------

namespace {
constexpr int scaleGap = 3;
}  // namespace

FrameTimeline::FrameTimeline(QWidget* parent) : QWidget(parent)
{
    setFont(monoCaption2());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FrameTimeline::setFrames(std::vector<diagnostics::Frame> recent, double now, bool recorded)
{
    recent_ = std::move(recent);
    now_ = now;
    recorded_ = recorded;
    update();
}

QRectF FrameTimeline::canvasRect() const
{
    // Inset by the paddings; the width is clamped at 0 so a very narrow widget gives an empty
    // canvas rather than a negative one.
    return QRectF(padX, padY, std::max(0, width() - 2 * padX), canvasHeight);
}

// Bars are recomputed from the stored frames on every call; none are cached.
std::vector<Bar> FrameTimeline::bars() const { return timelineBars(recent_, now_, canvasRect().size()); }

// Height: the box, a gap, and one text line for the scale underneath.
QSize FrameTimeline::sizeHint() const { return {2 * padX + 100, boxHeight() + scaleGap + fontMetrics().height()}; }
// The minimum width is just the paddings, so the timeline can shrink to an empty canvas.
QSize FrameTimeline::minimumSizeHint() const { return {2 * padX, sizeHint().height()}; }

void FrameTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), boxHeight());
    painter.fillPath(continuousRoundedRect(box, 6), Cockpit::canvas.color());
    paintInnerBorder(painter, box, 6, Cockpit::hairline, 1);

    const QRectF canvas = canvasRect();
    painter.save();
    painter.translate(canvas.topLeft());
    painter.setPen(QPen(Cockpit::hairline.color(), 1));
    // The half-pixel offset makes the one-pixel baseline fill exactly one pixel row at the canvas
    // bottom.
    painter.drawLine(QPointF(0, canvas.height() - 0.5), QPointF(canvas.width(), canvas.height() - 0.5));
    painter.setPen(Qt::NoPen);
    for (const Bar& bar : bars()) {
        // Dropped frames use danger, keyframes notice and all others accent, matching the key,
        // delta and dropped swatches in the GOING OUT legend.
        const DynamicColor& color = bar.kind == Bar::Kind::dropped    ? Cockpit::danger
                                    : bar.kind == Bar::Kind::keyframe ? Cockpit::notice
                                                                      : Cockpit::accent;
        painter.fillRect(bar.rect, color.color());
    }
    painter.restore();

    painter.setPen(Cockpit::inkSoft.color());
    painter.drawText(box.adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignTop, label());

    // The scale row under the box marks the left edge as timelineSeconds ago and the right edge as
    // now.
    const QRectF scale(0, box.bottom() + scaleGap, width(), fontMetrics().height());
    painter.setPen(Cockpit::inkSoft.opacity(0.75).color());
    painter.drawText(scale, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(qlonglong(timelineSeconds)) + QStringLiteral("s ago"));
    painter.drawText(scale, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
}

// GOING OUT ---------------------------------------------------------------------------------

DisplayBlock::DisplayBlock(QWidget* parent) : QWidget(parent), name_(nameLabel(this)), timeline_(new FrameTimeline(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(name_);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // set fills these five views in order from monitor::figures.
    for (int i = 0; i < 5; ++i) {
        figures_.push_back(new FigureView(this));
        row->addWidget(figures_.back(), 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(timeline_);
}

void DisplayBlock::set(const QString& name, const diagnostics::Rates& rates)
{
    name_->setText(name);
    const auto values = monitor::figures(rates);
    for (std::size_t i = 0; i < values.size(); ++i)
        figures_[i]->set(values[i]);
}

OutgoingSection::OutgoingSection(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), legend_(new QWidget(this)),
      empty_(new StyledLabel(QStringLiteral("Nothing is being captured."), monoCaption(), Cockpit::inkSoft,
                             StyledLabel::Lines::leading, this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->setSpacing(9);
    title->addWidget(eyebrowLabel(QStringLiteral("GOING OUT"), this), 0, Qt::AlignVCenter);
    title->addStretch(1);
    auto* legend = new QHBoxLayout(legend_);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(9);
    legend->addWidget(new Swatch(Cockpit::notice, QStringLiteral("key"), legend_));
    legend->addWidget(new Swatch(Cockpit::accent, QStringLiteral("delta"), legend_));
    legend->addWidget(new Swatch(Cockpit::danger, QStringLiteral("dropped"), legend_));
    title->addWidget(legend_, 0, Qt::AlignVCenter);
    layout_->addLayout(title);
    layout_->addWidget(empty_);
}

void OutgoingSection::refresh(const Diagnostics& hub, double now, bool showFrames,
                              const std::function<QString(std::uint32_t)>& screenName)
{
    // The legend is shown only together with the frame timelines it explains.
    legend_->setVisible(showFrames);
    const auto& rates = hub.rates();
    empty_->setVisible(rates.empty());
    std::vector<std::uint32_t> keys;  // the map keeps ascending unsigned order
    for (const auto& entry : rates)
        keys.push_back(entry.first);
    // Two fixed items come first: the title row and the "Nothing is being captured." label.
    reconcile(layout_, 2, blocks_, keys, [this] { return new DisplayBlock(this); });
    for (const auto& [display, figures] : rates) {
        DisplayBlock* block = blocks_.at(display);
        // Without a naming function, a display is shown as its number in decimal.
        block->set(screenName ? screenName(display) : QString::number(display), figures);
        // With frames off, a timeline is hidden and not fed, so it keeps its last frames until
        // frames are shown again.
        block->timeline()->setVisible(showFrames);
        if (showFrames)
            block->timeline()->setFrames(hub.frames(display, timelineSeconds, now), now, hub.collect().frames);
    }
}

std::vector<std::uint32_t> OutgoingSection::order() const
{
    // Walks the layout's items in order and matches each widget against blocks_, giving the
    // displays in the order they appear on screen.
    std::vector<std::uint32_t> shown;
    for (int i = 0; i < layout_->count(); ++i)
        for (const auto& [display, block] : blocks_)
            if (layout_->itemAt(i)->widget() == block)
                shown.push_back(display);
    return shown;
}

DisplayBlock* OutgoingSection::block(std::uint32_t display) const
{
    const auto found = blocks_.find(display);
    // Null when the display has no block, that is, when it was absent from the last refresh.
    return found == blocks_.end() ? nullptr : found->second;
}

// ARRIVING ----------------------------------------------------------------------------------

ViewerBlock::ViewerBlock(QWidget* parent)
    : QWidget(parent), name_(nameLabel(this)),
      verdict_(new StyledLabel(QString(), monoCaption(), Cockpit::inkSoft, StyledLabel::Lines::leading, this)),
      counts_(new StyledLabel(QString(), monoCaption2(), Cockpit::inkSoft.opacity(0.8), StyledLabel::Lines::leading, this)),
      gaps_(new StyledLabel(QString(), monoCaption2(), Cockpit::inkSoft.opacity(0.8), StyledLabel::Lines::leading, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(name_);
    layout->addWidget(verdict_);
    layout->addWidget(counts_);
    layout->addWidget(gaps_);
}

void ViewerBlock::set(const QString& name, const diagnostics::Delivery& delivery, double now)
{
    name_->setText(name);
    const Line line = monitor::verdict(delivery, now);
    verdict_->setText(line.text);
    verdict_->setColor(line.color);
    counts_->setText(monitor::counts(delivery));
    const std::optional<Line> gapLine = monitor::gaps(delivery);
    // The gaps line is shown only when monitor::gaps returns one; while it is hidden its old text
    // stays but is not visible.
    gaps_->setVisible(gapLine.has_value());
    if (gapLine) {
        gaps_->setText(gapLine->text);
        gaps_->setColor(gapLine->color);
    }
}

ArrivingSection::ArrivingSection(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)),
      empty_(new StyledLabel(QStringLiteral("Nobody is watching."), monoCaption(), Cockpit::inkSoft,
                             StyledLabel::Lines::leading, this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(9);
    layout_->addWidget(eyebrowLabel(QStringLiteral("ARRIVING"), this));
    layout_->addWidget(empty_);
}

void ArrivingSection::refresh(const Diagnostics& hub, double now)
{
    const auto& delivery = hub.delivery();
    empty_->setVisible(delivery.empty());
    std::vector<QString> keys;  // the map keeps plain string order
    for (const auto& entry : delivery)
        keys.push_back(entry.first);
    // Two fixed items come first: the ARRIVING title and the "Nobody is watching." label.
    reconcile(layout_, 2, blocks_, keys, [this] { return new ViewerBlock(this); });
    for (const auto& [name, figures] : delivery)
        blocks_.at(name)->set(name, figures, now);
}

std::vector<QString> ArrivingSection::order() const
{
    std::vector<QString> shown;
    for (int i = 0; i < layout_->count(); ++i)
        for (const auto& [name, block] : blocks_)
            if (layout_->itemAt(i)->widget() == block)
                shown.push_back(name);
    return shown;
}

ViewerBlock* ArrivingSection::block(const QString& viewer) const
{
    const auto found = blocks_.find(viewer);
    return found == blocks_.end() ? nullptr : found->second;
}

}  // namespace qm::monitor
