// The shared components' behaviour that people rely on.

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/ClearScrollArea.h"
#include "App/DesignSystem/Components/EmptyStateView.h"
#include "App/DesignSystem/Components/Rows.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Tags.h"
#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Effects/SearchingSignal.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qm {
namespace {

// A window of `width` holding `widget`, laid out and shown.
class Host {
public:
    // Zero margins let the widget take the full width, and the trailing stretch keeps it at its
    // preferred height with the rest of the 400-high window below. Waiting for exposure means
    // layout has run before a test reads sizes.
    explicit Host(QWidget* widget, int width = 360)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        layout->addStretch(1);
        window.resize(width, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

// The horizontal extent of the ink on each text line of a label, as painted.
struct InkLine {
    int left = 0;
    int right = 0;  // one past the last inked column
};

// Grabs the label, takes the top-left pixel's grey as the background and cuts the image into bands
// one line spacing high, starting at the top. In each band, ink is any pixel whose grey differs
// from the background by more than 64, and bands with no ink are dropped. The bands only match
// text lines when the text starts at the top edge.
std::vector<InkLine> inkLines(QWidget& label)
{
    const QImage image = label.grab().toImage();
    const int background = qGray(image.pixel(0, 0));
    const int spacing = label.fontMetrics().lineSpacing();
    std::vector<InkLine> lines;
    for (int top = 0; top < image.height(); top += spacing) {
        int left = image.width(), right = 0;
        for (int y = top; y < std::min(top + spacing, image.height()); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::abs(qGray(image.pixel(x, y)) - background) > 64) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
        // left starts at the width and right at 0, so right > left only once some pixel was inked.
        if (right > left)
            lines.push_back({left, right});
    }
    return lines;
}

// Clicks the innermost widget at `point` of `widget`, as a person's click would reach it.
void clickAt(QWidget* widget, QPoint point)
{
    // childAt returns the deepest child under the point, or null over the widget's own area, in
    // which case the widget itself takes the click.
    QWidget* target = widget->childAt(point);
    if (!target)
        target = widget;
    // The point is mapped into the target's own coordinates, which is what mouseClick expects.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, point));
}

TEST(ListRow, RunsItsActionOnceOnAClickOfItsContentAndNotOnItsPadding)
{
    int runs = 0;
    // With an action given, the row's content is a button that runs it.
    auto* row = new ListRow("display", "Studio", QStringLiteral("Tap to watch"), false, nullptr, [&] { ++runs; });
    Host host(row);
    auto* button = qobject_cast<QAbstractButton*>(row->content());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Studio");

    // The symbol, then the title.
    clickAt(row, QPoint(12 + 11, row->height() / 2));
    EXPECT_EQ(runs, 1);
    // 40 points right of and 6 below the content's top-left lands inside the content, over the
    // title.
    clickAt(row, row->content()->geometry().topLeft() + QPoint(40, 6));
    EXPECT_EQ(runs, 2);
    // The padding left of the symbol and above the content.
    clickAt(row, QPoint(5, row->height() / 2));
    clickAt(row, QPoint(row->width() / 2, 3));
    // Neither padding click reaches the button, so the count stays at 2.
    EXPECT_EQ(runs, 2);
}

TEST(ListRow, WithoutActionItIsNoButtonAndOneLineIsStill44High)
{
    // With no action the content is not a button, no button exists anywhere in the row, and a
    // one-line row is still at least minimumHeight high.
    auto* row = new ListRow("display", "Studio", std::nullopt, false, nullptr, nullptr);
    Host host(row);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(row->content()), nullptr);
    EXPECT_TRUE(row->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_GE(row->height(), ListRow::minimumHeight);
    clickAt(row, QPoint(30, row->height() / 2));  // nothing to run, nothing breaks
}

TEST(ListRow, SelectedShowsTheAccentSymbolAndAnAccentBorderOverTheHairline)
{
    test::ScopedAppearance light("light");
    auto* row = new ListRow("display", "Studio", std::nullopt, false, nullptr, [] {});
    Host host(row);
    const QImage plain = row->grab().toImage();
    // The top pixel row is the hairline; its colour is composited over white for comparison,
    // checking only red and green within 2.
    const QColor hairlineEdge = test::over(Cockpit::hairline.resolve(ColorScheme::light), Qt::white);
    const QColor top = plain.pixelColor(row->width() / 2, 0);
    EXPECT_NEAR(top.red(), hairlineEdge.red(), 2);
    EXPECT_NEAR(top.green(), hairlineEdge.green(), 2);

    // Selecting recolours the symbol with the accent and draws an accent border over the hairline.
    // Green gets a wider tolerance, 12, than red's 6.
    row->setSelected(true);
    EXPECT_EQ(row->findChild<SymbolView*>()->color(), Cockpit::accent);
    const QImage selected = row->grab().toImage();
    const QColor edge = selected.pixelColor(row->width() / 2, 0);
    const QColor accent = Cockpit::accent.resolve(ColorScheme::light);
    EXPECT_NEAR(edge.red(), accent.red(), 6);
    EXPECT_NEAR(edge.green(), accent.green(), 12);
    // 1.5 points: the second row of pixels is half accent.
    const QColor inner = selected.pixelColor(row->width() / 2, 1);
    // At half coverage this pixel's red must still be more than 40 above its green, which needs an
    // accent whose red is well above its green.
    EXPECT_GT(inner.red() - inner.green(), 40);
    // By the fourth pixel row the border is gone, and the row looks exactly as it did unselected.
    EXPECT_EQ(selected.pixelColor(row->width() / 2, 3), plain.pixelColor(row->width() / 2, 3));
    row->setSelected(false);
    // Deselecting puts the symbol back to inkSoft.
    EXPECT_EQ(row->findChild<SymbolView*>()->color(), Cockpit::inkSoft);
}

TEST(IconButton, The44SquareTakesClicksAndItsLabelIsTooltipAndAccessibleName)
{
    int runs = 0;
    auto* button = new IconButton("trash", "Clear the log", Cockpit::ink, [&] { ++runs; });
    Host host(button);
    // The button is a fixed 44 by 44 square, and its label becomes both its tooltip and its
    // accessible name.
    EXPECT_EQ(button->size(), QSize(44, 44));
    EXPECT_EQ(button->toolTip(), "Clear the log");
    EXPECT_EQ(button->accessibleName(), "Clear the log");
    // Each of the four corners and the centre must run the action, so the whole square takes
    // clicks: five clicks give five runs.
    for (QPoint corner : {QPoint(0, 0), QPoint(43, 0), QPoint(0, 43), QPoint(43, 43), QPoint(22, 22)})
        clickAt(button, corner);
    EXPECT_EQ(runs, 5);
}

TEST(IconButton, TheSymbolTakesItsSizeFromTheFont)
{
    // Counts the dark pixels, those with grey under 128, of a button painted at a given font pixel
    // size without being shown.
    auto count = [](int pixelSize) {
        IconButton button("trash", "Clear", Cockpit::ink, nullptr);
        button.setFont(systemFont(pixelSize));
        const QImage image = button.grab().toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qGray(image.pixel(x, y)) < 128;
        return inked;
    };
    // Ink area grows with the square of the size: going from 11 to 20 scales it by about (20/11)²
    // ≈ 3.3, and the test asks for more than double.
    EXPECT_GT(count(20), count(11) * 2);
}

TEST(EmptyStateView, At1000WideItIs320WideAndItsTextsWrapWithin272)
{
    const QString title = "Looking for a Mac to watch on this network, which may take a little while";
    auto* view = new EmptyStateView(EmptyStateView::Icon{"wifi"}, title,
                                    QStringLiteral("This is the viewer. Open Quillimarch on a Mac on this Wi-Fi and choose to share."));
    // In a 1000-wide host the view takes the full width while its column stops at maximumWidth,
    // 320, placed at x = (1000 - 320) / 2 = 340.
    Host host(view, 1000);
    EXPECT_EQ(view->width(), 1000);
    EXPECT_EQ(view->column()->width(), EmptyStateView::maximumWidth);
    EXPECT_EQ(view->column()->x(), (1000 - 320) / 2);
    // Both texts stay within 272 and, being longer than one line, must end up taller than one
    // line's height.
    EXPECT_LE(view->title()->width(), 272);
    EXPECT_LE(view->message()->width(), 272);
    EXPECT_GT(view->title()->height(), view->title()->fontMetrics().height());  // it wrapped
    EXPECT_GT(view->message()->height(), view->message()->fontMetrics().height());
    // The title's block is centred but its lines share one left edge; the message's lines are centred.
    EXPECT_LE(view->title()->blockWidth(view->title()->width()), 272);
    const std::vector<InkLine> titleLines = inkLines(*view->title());
    ASSERT_GE(titleLines.size(), 2u);
    // blockLeft and blockRight collect the outermost ink of all title lines.
    int blockLeft = titleLines[0].left, blockRight = titleLines[0].right;
    for (const InkLine& line : titleLines) {
        EXPECT_NEAR(line.left, titleLines[0].left, 2) << "title lines start at one edge";
        blockLeft = std::min(blockLeft, line.left);
        blockRight = std::max(blockRight, line.right);
    }
    // Right edges more than 8 apart show the lines really differ in width, so a shared left edge
    // is not just a result of equal lines.
    EXPECT_GT(std::abs(titleLines.front().right - titleLines.back().right), 8) << "lines of different widths";
    // A block centred in width w has left + right ≈ w: in 272, ink running from 40 to 232 sums to
    // 272.
    EXPECT_NEAR(blockLeft + blockRight, view->title()->width(), 4) << "the block is centred";
    const std::vector<InkLine> message = inkLines(*view->message());
    ASSERT_GE(message.size(), 2u);
    for (const InkLine& line : message)
        EXPECT_NEAR(line.left + line.right, view->message()->width(), 4) << "each message line is centred";
    EXPECT_GT(std::abs(message.front().left - message.back().left), 4) << "lines of different widths";
}

TEST(EmptyStateView, WithoutMessageShowsGlyphAndTitleOnly)
{
    auto* view = new EmptyStateView(EmptyStateView::Icon{"wifi"}, "Nobody here", std::nullopt);
    Host host(view);
    // A missing message hides its label while glyph and title stay visible; setMessage later shows
    // it.
    EXPECT_FALSE(view->message()->isVisible());
    EXPECT_TRUE(view->title()->isVisible());
    EXPECT_TRUE(view->glyph()->isVisible());
    view->setMessage(QStringLiteral("Now with a message"));
    EXPECT_TRUE(view->message()->isVisible());
}

TEST(EmptyStateView, TheSpinnerGlyphIsTheSearchingSignalAndUnderReduceMotionTheSmallSpinner)
{
    test::ScopedAppearance still("light", "1");
    ManualClock clock;
    // Reduce Motion is on and a ManualClock is passed, so nothing moves by real time.
    auto* view = new EmptyStateView(EmptyStateView::Spinner{}, "Looking", std::nullopt, nullptr, clock);
    Host host(view);
    auto* signal = qobject_cast<SearchingSignal*>(view->glyph());
    ASSERT_NE(signal, nullptr);
    // side() keeps the requested 34 while the widget itself is only spinnerSide square.
    EXPECT_EQ(signal->side(), 34);
    EXPECT_EQ(signal->size(), QSize(SearchingSignal::spinnerSide, SearchingSignal::spinnerSide));
}

TEST(Tags, BadgesUpperCaseTheirTextAndEyebrowsDoNot)
{
    // The badge shows its text upper-cased, while Cockpit::eyebrow keeps the text as written.
    EXPECT_EQ(EyebrowBadge("Private by design").shownText(), "PRIVATE BY DESIGN");
    EXPECT_EQ(Cockpit::eyebrow("Private by design").text, "Private by design");
}

TEST(Tags, AKeycapsTintColoursItsTextOnly)
{
    test::ScopedAppearance dark("dark");
    // The two keycaps differ only in tint, and each is sized to its own size hint.
    KeycapTag red("1920×1080", Cockpit::accent), blue("1920×1080", Cockpit::notice);
    red.resize(red.sizeHint());
    blue.resize(blue.sizeHint());
    const QImage a = red.grab().toImage(), b = blue.grab().toImage();
    ASSERT_EQ(a.size(), b.size());
    int differing = 0, edgeDiffering = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool differs = a.pixel(x, y) != b.pixel(x, y);
            differing += differs;
            // The edge band is 2 pixels wide on the left and right and 1 pixel at the top and
            // bottom, where the keycap's shape and border lie.
            edgeDiffering += differs && (x < 2 || y < 1 || x >= a.width() - 2 || y >= a.height() - 1);
        }
    EXPECT_GT(differing, 10);       // the text
    EXPECT_EQ(edgeDiffering, 0);    // the keycap and its border
}

TEST(FeatureCard, ALongDescriptionWrapsAndTheCardGrowsWhileTheIllustrationStays96High)
{
    // Both cards share a 320-wide window; the long description is one sentence repeated six times.
    auto* shortCard = new FeatureCard("Share", "One line.", new QWidget);
    auto* longCard = new FeatureCard("Share", QString("Every frame goes device to device on your local network only. ").repeated(6),
                                     new QWidget);
    QWidget both;
    auto* layout = new QVBoxLayout(&both);
    layout->addWidget(shortCard);
    layout->addWidget(longCard);
    layout->addStretch(1);
    both.resize(320, 900);
    both.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&both));
    // The mockup stays mockupHeight high in both cards, while the long card grows by more than 30.
    EXPECT_EQ(shortCard->mockup()->height(), FeatureCard::mockupHeight);
    EXPECT_EQ(longCard->mockup()->height(), FeatureCard::mockupHeight);
    EXPECT_GT(longCard->height(), shortCard->height() + 30);
    // Its width is 320, less the layout margin on each side (the left margin doubled), less a
    // further 24.
    EXPECT_EQ(longCard->mockup()->width(), 320 - 2 * layout->contentsMargins().left() - 24);
}

// Whatever lies under a clear scroll area shows through around its content, in both
// appearances; content taller than the area scrolls, and only vertically.
TEST(ClearScrollArea, ShowsWhatLiesUnderItAroundItsContentAndScrollsOnlyVertically)
{
    class Under final : public QWidget {
    protected:
        // Under fills itself with one fixed green, the colour the test looks for through the area.
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x2A7F3F)); }
    };
    for (const char* name : {"light", "dark"}) {
        SCOPED_TRACE(name);
        test::ScopedAppearance appearance(name);
        Under under;
        under.resize(300, 200);
        // The area is a child of Under and covers it completely.
        auto* area = new ClearScrollArea(&under);
        area->setGeometry(under.rect());
        auto* content = new QWidget;
        content->setMinimumSize(600, 500);  // wider and taller than the area
        area->setContent(content);
        under.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
        // The content is a plain widget that paints nothing, so Under's green shows at (20, 20)
        // only if the area and its viewport paint no background either. The mask drops alpha
        // before comparing.
        EXPECT_EQ(under.grab().toImage().pixel(20, 20) & 0xFFFFFF, 0x2A7F3Fu);
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
        // Though the content is 600 wide in a 300-wide area, no horizontal scroll bar appears.
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    }
}

TEST(PrimaryButton, IsDimmedOnlyWhilePressed)
{
    test::ScopedAppearance light("light");
    int clicks = 0;
    auto* button = new PrimaryButton("Get started");
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    Host host(button);
    // In a 360-wide host the button fills the width at its minimum height.
    EXPECT_EQ(button->height(), PrimaryButtonStyle::minimumHeight);
    EXPECT_EQ(button->width(), 360);
    // The colour at (6, 22) is sampled in each state: up, pressed, released and disabled.
    const QColor up = button->grab().toImage().pixelColor(6, 22);
    button->setDown(true);
    const QColor down = button->grab().toImage().pixelColor(6, 22);
    button->setDown(false);
    EXPECT_EQ(button->grab().toImage().pixelColor(6, 22), up);
    // When up, the fill matches surfaceElevated in light, compared without alpha.
    EXPECT_EQ(up.rgb() & 0xFFFFFF, Cockpit::surfaceElevated.resolve(ColorScheme::light).rgb() & 0xFFFFFF);
    EXPECT_NE(down, up);
    button->setEnabled(false);
    EXPECT_EQ(button->grab().toImage().pixelColor(6, 22), up);  // no look of its own when disabled
    button->setEnabled(true);
    // A real click still emits clicked exactly once.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace qm
