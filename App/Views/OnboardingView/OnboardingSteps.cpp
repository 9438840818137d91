/*
 * Builds the onboarding's five pages and draws the welcome page's animated hero.
 * makeOnboardingPage maps a step number to a page builder. Each builder stacks a badge, a serif
 * heading and design-system rows or cards in a zero-margin column, and returns a new page with no
 * parent. PeerHopHero paints a rounded surface with radiating dashed lines, a filled screen, three
 * dots and an outlined receiver in one centred row; a Timeline drives the dots, and pulseScale
 * turns elapsed seconds into each dot's size. The timeline runs only once the hero has been shown,
 * while it is visible and while Reduce Motion is off.
 */
#include "App/Views/OnboardingView/OnboardingSteps.h"

#include "App/DesignSystem/Components/CappedWidth.h"
#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Rows.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Components/Tags.h"
#include "App/DesignSystem/Effects/Timeline.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Views/OnboardingMockups.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include <array>

namespace qm {

namespace {

// One leg of the pulse lasts 0.7 s, and each dot starts 0.12 s after the one before it, so the
// pulse ripples from the screen side towards the receiver.
constexpr double kPulseSeconds = 0.7;
constexpr double kPulseDelay = 0.12;
// The dot's scale at rest before its pulse starts, and at the peak of each swing.
constexpr qreal kSmall = 0.7;
constexpr qreal kLarge = 1.15;

// Hero geometry: the sharing screen, the dots and the receiver in a row 16 apart.
constexpr QSizeF kScreen{108, 76};
constexpr QSizeF kReceiver{46, 62};
constexpr qreal kDot = 10;
constexpr qreal kDotGap = 8;
constexpr qreal kRowGap = 16;
// Space kept clear around the row on every side inside the hero.
constexpr qreal kHeroPadding = 32;

// Three 10-point dots with two 8-point gaps between them: 46.
qreal dotsWidth() { return 3 * kDot + 2 * kDotGap; }

// A quadratic ease in and out, slow at both ends and fast in the middle; the two halves meet at
// 0.5, where 2 × 0.25 = 1 − 2 × 0.25.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }

// A zero-margin column set on `page`. The spacing differs by page: 24 on the welcome page, 16 on
// the others.
QVBoxLayout* column(QWidget* page, int spacing, Qt::Alignment alignment = {})
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return layout;
}

StyledLabel* heading(const QString& text)
{
    auto* label = new StyledLabel(text, pageHeadingFont(), Cockpit::ink);
    label->setObjectName(QStringLiteral("pageHeading"));
    return label;
}

// The badge sits in its own row with a trailing stretch, so it keeps its natural width at the left
// instead of widening to fill the column.
QWidget* badge(const QString& text)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EyebrowBadge(text));
    layout->addStretch(1);
    return row;
}

// A 1-point hairline across its width.
class Divider : public QWidget {
public:
    // Fixed at 1 high so the layout cannot stretch it; it takes whatever width the column gives
    // it.
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Cockpit::hairline.color());
    }
};

QWidget* welcomeStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("welcomeStep"));
    QVBoxLayout* layout = column(page, 24);
    layout->addWidget(new PeerHopHero);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = new StyledLabel(QStringLiteral("Quillimarch"),
                                  textFont(TextStyle::largeTitle, QFont::DemiBold, FontDesign::serif), Cockpit::ink,
                                  StyledLabel::Lines::centred);
    title->setObjectName(QStringLiteral("pageHeading"));
    texts->addWidget(title);
    auto* lede = new StyledLabel(QStringLiteral("Share a computer's screen with anyone in the room \u2014 no cables, no "
                                                "accounts, and your screen never leaves your Wi-Fi."),
                                 textFont(TextStyle::callout), Cockpit::inkSoft, StyledLabel::Lines::centred);
    // The lede is capped at 380 wide, so its lines stay short in a wide card.
    texts->addWidget(new CappedWidth(lede, 380));
    layout->addLayout(texts);
    return page;
}

QWidget* howItWorksStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("howItWorksStep"));
    QVBoxLayout* layout = column(page, 16);
    layout->addWidget(badge(QStringLiteral("How it works")));
    layout->addWidget(heading(QStringLiteral("One computer, two ways to share")));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Both cards get stretch 1, so they share the row's width equally.
    cards->addWidget(new FeatureCard(QStringLiteral("Share your screen"),
                                     QStringLiteral("Mirror what's already open on your computer."), new ShareMockup),
                     1);
    cards->addWidget(new FeatureCard(QStringLiteral("Extend your desktop"),
                                     QStringLiteral("Add a screen that only exists for the person watching it."),
                                     new ExtendMockup),
                     1);
    layout->addLayout(cards);
    return page;
}

QWidget* interactionStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("interactionStep"));
    QVBoxLayout* layout = column(page, 16);
    layout->addWidget(badge(QStringLiteral("While you watch")));
    layout->addWidget(heading(QStringLiteral("Point, draw, react")));
    layout->addWidget(new FeatureCard(QStringLiteral("Live on either screen"),
                                      QStringLiteral("Anyone watching can point at something, draw on it, or send a quick "
                                                     "reaction \u2014 the presenter sees it instantly."),
                                      new InteractMockup));
    return page;
}

QWidget* permissionStep(const QString& icon, const QString& title, const QString& message)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("permissionStep"));
    QVBoxLayout* layout = column(page, 16);
    layout->addWidget(badge(QStringLiteral("One permission")));
    layout->addWidget(heading(title));
    // The row repeats the page title as its own heading, with the message below it; it has no
    // trailing accessory.
    layout->addWidget(new InfoRow(icon, Cockpit::accent, title, message, nullptr));
    return page;
}

struct PrivacyRow {
    const char* icon;
    const char* title;
    const char* description;
};

// The three privacy promises, each held as a symbol name, a title and a description. They are
// turned into QStrings when the rows are built.
constexpr std::array<PrivacyRow, 3> kPrivacyRows{{
    {"person.crop.circle.badge.xmark", "No account, ever", "There is nothing to sign in to and nothing to remember."},
    {"wifi", "Your screen stays on your Wi-Fi", "Every frame goes device to device on your local network only."},
    {"eye.slash", "Your screen is never recorded",
     "Frames are drawn and dropped. No file is written, and no history of a session is kept."},
}};

QWidget* privacyStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("privacyStep"));
    QVBoxLayout* layout = column(page, 16);
    layout->addWidget(badge(QStringLiteral("Private by design")));
    layout->addWidget(heading(QStringLiteral("No login, ever")));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    // A divider is added only between rows, so the three rows get two dividers and nothing follows
    // the last one.
    for (std::size_t index = 0; index < kPrivacyRows.size(); ++index) {
        const PrivacyRow& row = kPrivacyRows[index];
        // Each row ends with a filled checkmark symbol as its trailing accessory.
        auto* check = new SymbolView(QStringLiteral("checkmark.circle.fill"), Cockpit::accent);
        rows->addWidget(new InfoRow(QString::fromUtf8(row.icon), Cockpit::accent, QString::fromUtf8(row.title),
                                    QString::fromUtf8(row.description), check));
        if (index + 1 < kPrivacyRows.size())
            rows->addWidget(new Divider);
    }
    layout->addLayout(rows);
    return page;
}

}  // namespace

QFont pageHeadingFont() { return textFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif); }

QWidget* makeOnboardingPage(int step)
{
    switch (step) {
    case 0:
        return welcomeStep();
    case 1:
        return howItWorksStep();
    case 2:
        return interactionStep();
    case 3:
        return permissionStep(QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Screen Recording"),
                              QStringLiteral("When you share, your X11 session allows it without asking. Quillimarch "
                                             "sends your screen to whoever joins \u2014 nothing is recorded or uploaded "
                                             "anywhere."));
    // Steps 0 to 3 each have their own page; every other value, negative ones included, falls
    // through to the privacy page.
    default:
        return privacyStep();
    }
}

// The hero owns its timeline, which reads the system clock.
PeerHopHero::PeerHopHero(QWidget* parent)
    : QWidget(parent), timeline_(std::make_unique<Timeline>(this, Clock::system()))
{
    setObjectName(QStringLiteral("peerHopHero"));
    // The height is fixed at the size hint, but the hero widens with its column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Toggling Reduce Motion starts or stops the pulse at once, without waiting for the hero to be
    // shown again.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { updateRunning(); });
}

PeerHopHero::~PeerHopHero() = default;

QSize PeerHopHero::sizeHint() const
{
    // The row is 108 + 16 + 46 + 16 + 46 = 232 wide, so with 32 of padding on each side the hint
    // is 296 by 140.
    const qreal rowWidth = kScreen.width() + kRowGap + dotsWidth() + kRowGap + kReceiver.width();
    return {qCeil(rowWidth + 2 * kHeroPadding), qCeil(kScreen.height() + 2 * kHeroPadding)};
}

bool PeerHopHero::isPulsing() const { return timeline_->isRunning(); }

qreal PeerHopHero::pulseScale(int index, double seconds)
{
    // Time since this dot's own start; a later dot stays small until its delay has passed.
    const double local = seconds - index * kPulseDelay;
    if (local <= 0)
        return kSmall;
    // The whole legs completed and the fraction of the current one; odd legs run back from large
    // to small. For example, dot 1 at 1.0 s: local 0.88, cycles ≈ 1.257, the leg is odd so t ≈
    // 0.743, eased ≈ 0.868, and the scale is ≈ 0.7 + 0.45 × 0.868 ≈ 1.09.
    const double cycles = local / kPulseSeconds;
    const double whole = std::floor(cycles);
    double t = cycles - whole;
    if (int(whole) % 2 == 1)
        t = 1 - t;  // each repeat reverses
    return kSmall + (kLarge - kSmall) * easeInOut(t);
}

qreal PeerHopHero::dotScale(int index) const
{
    // Before the first show the dots rest small. Once shown, a stopped timeline or Reduce Motion
    // leaves them at full size.
    if (!pulse_)
        return kSmall;
    if (Appearance::shared().reduceMotion() || !timeline_->isRunning())
        return kLarge;
    return pulseScale(index, timeline_->time());
}

void PeerHopHero::updateRunning()
{
    // The timeline runs only while all three conditions hold. The repaint shows the dots at their
    // new resting or animated size straight away.
    timeline_->setRunning(pulse_ && isVisible() && !Appearance::shared().reduceMotion());
    update();
}

void PeerHopHero::showEvent(QShowEvent*)
{
    // pulse_ stays true from the first show on. hideEvent only stops the timeline, and the next
    // show starts it again through updateRunning.
    pulse_ = true;  // shown: the pulse starts
    updateRunning();
}

void PeerHopHero::hideEvent(QHideEvent*) { timeline_->setRunning(false); }

void PeerHopHero::paintRadiatingLines(QPainter& painter, const QRectF& area)
{
    const QPointF centre = area.center();
    // Each line runs 0.55 of the inner width from the centre, so it reaches past the inner area
    // and is cut off by the hero's rounded clip.
    const qreal length = area.width() * 0.55;
    QPen pen(Cockpit::ink.opacity(0.16).color(), 1);
    pen.setDashPattern({2, 6});
    painter.setPen(pen);
    for (int index = 0; index < 14; ++index) {
        // 14 angles spaced evenly around the full turn, about 25.7 degrees apart.
        const qreal angle = index / 14.0 * 2 * M_PI;  // y grows downwards: clockwise on screen
        painter.drawLine(centre, centre + QPointF(length * std::cos(angle), length * std::sin(angle)));
    }
    // The pen is cleared so the dots drawn next are filled without an outline.
    painter.setPen(Qt::NoPen);
}

void PeerHopHero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Everything after the fill is clipped to the same 16-point rounded rectangle, so the lines
    // stop at its corners.
    const QPainterPath clip = continuousRoundedRect(bounds, 16);
    painter.fillPath(clip, Cockpit::surface.color());
    painter.setClipPath(clip);
    const QRectF inner = bounds.adjusted(kHeroPadding, kHeroPadding, -kHeroPadding, -kHeroPadding);
    paintRadiatingLines(painter, inner);

    // The row is centred in the inner area, and x then walks left to right across its parts.
    const qreal rowWidth = kScreen.width() + kRowGap + dotsWidth() + kRowGap + kReceiver.width();
    qreal x = inner.center().x() - rowWidth / 2;
    const qreal middle = inner.center().y();
    painter.fillPath(continuousRoundedRect(QRectF(QPointF(x, middle - kScreen.height() / 2), kScreen), 10),
                     Cockpit::accent.opacity(0.9).color());
    x += kScreen.width() + kRowGap;
    painter.setBrush(Cockpit::ink.opacity(0.85).color());
    for (int index = 0; index < 3; ++index) {
        // Each dot's box grows and shrinks around a fixed centre inside its 10-point slot, so its
        // neighbours never move.
        const qreal side = kDot * dotScale(index);
        const QPointF centre(x + kDot / 2, middle);
        painter.drawEllipse(QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side)));
        x += kDot + kDotGap;
    }
    // The loop leaves x one dot gap past the last dot; swapping that gap for the row gap puts the
    // receiver 16 after the dots.
    x += kRowGap - kDotGap;
    painter.setBrush(Qt::NoBrush);
    // The receiver is only outlined: no brush, and a 3-point border inside a 46 by 62 rectangle
    // with 6-point corners.
    paintInnerBorder(painter, QRectF(QPointF(x, middle - kReceiver.height() / 2), kReceiver), 6,
                     Cockpit::ink.opacity(0.85).color(), 3);
}

}  // namespace qm
