// Renders every shared component, surface, symbol and effect in light and dark to PNG files, so
// a person can look at them: design_gallery [output folder].

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/EmptyStateView.h"
#include "App/DesignSystem/Components/Rows.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Components/Tags.h"
#include "App/DesignSystem/Effects/CockpitAurora.h"
#include "App/DesignSystem/Effects/SearchingSignal.h"
#include "App/DesignSystem/Effects/ToolbarSquish.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>

namespace qm {
namespace {

// Fills itself with the canvas colour read at paint time, so each page takes the background of
// whichever appearance is active when it is grabbed.
class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Cockpit::canvas.color()); }
};

// A plain stand-in for an onboarding illustration.
class Mockup : public QWidget {
protected:
    // Draws a plate inset 60 pixels from each side and 14 from top and bottom, with corner radius
    // 6, over the canvas colour.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Cockpit::canvas.color());
        paintPlate(painter, QRectF(rect()).adjusted(60, 14, -60, -14), 6);
    }
};

// Cockpit::eyebrow supplies both the text and the font; the label is drawn in the soft ink.
QWidget* eyebrow(const QString& text)
{
    const StyledText styled = Cockpit::eyebrow(text);
    return new StyledLabel(styled.text, styled.font, Cockpit::inkSoft);
}

// Lays widgets out left to right with no margins, each centred vertically; the trailing stretch
// takes the spare width so the widgets stay packed at the left.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

// Places each symbol with its name in three columns: index i goes to row i / 3, column i % 3, so
// the eighth name (i = 7) lands in row 2, column 1.
QWidget* symbolGrid()
{
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QStringList names = symbolNames();
    for (int i = 0; i < names.size(); ++i) {
        auto* button = new IconButton(names[i], names[i], Cockpit::ink, nullptr);
        button->setFont(systemFont(16));
        auto* name = new StyledLabel(names[i], textFont(TextStyle::caption2, QFont::Medium, FontDesign::monospaced),
                                     Cockpit::inkSoft);
        layout->addWidget(row({button, name}, 4), i / 3, i % 3);
    }
    return grid;
}

// Builds a page of two equal columns (stretch 1 each) on the canvas; the caller owns the returned
// widget and everything laid out in it.
QWidget* componentsPage()
{
    auto* page = new Canvas;
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(32);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    left->addWidget(eyebrow("TEXT STYLES"));
    // Only the last sample, caption 2, gets the monospaced design; the others use the standard one
    // and pass no weight.
    for (auto [name, style] : {std::pair{"Large title", TextStyle::largeTitle}, {"Title 2", TextStyle::title2},
                               {"Headline", TextStyle::headline}, {"Body", TextStyle::body}, {"Callout", TextStyle::callout},
                               {"Subheadline", TextStyle::subheadline}, {"Footnote", TextStyle::footnote},
                               {"Caption 2, monospaced 1920×1080 ✋ 👍", TextStyle::caption2}})
        left->addWidget(new StyledLabel(name, textFont(style, std::nullopt, style == TextStyle::caption2 ? FontDesign::monospaced : FontDesign::standard), Cockpit::ink));
    left->addWidget(new StyledLabel("No login, ever", textFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif), Cockpit::ink));
    left->addWidget(eyebrow("COLOUR TOKENS"));
    auto* swatches = new QWidget;
    swatches->setFixedHeight(28);
    auto* swatchLayout = new QHBoxLayout(swatches);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    // Each token is copied into its swatch by value and asked for its colour only when the swatch
    // paints.
    for (const DynamicColor* token : {&Cockpit::canvas, &Cockpit::surface, &Cockpit::surfaceElevated, &Cockpit::hairline,
                                      &Cockpit::ink, &Cockpit::inkSoft, &Cockpit::accent, &Cockpit::notice, &Cockpit::danger,
                                      &Cockpit::keycapTop, &Cockpit::keycapBottom}) {
        struct Fill : QWidget {
            DynamicColor color;
            explicit Fill(DynamicColor c) : color(c) { setFixedSize(26, 26); }
            void paintEvent(QPaintEvent*) override
            {
                QPainter painter(this);
                // The plate fills the whole 26 by 26 swatch and the colour covers it inset by 3 on
                // every side, leaving a 20 by 20 square inside a plate border.
                paintPlate(painter, rect(), 4);
                painter.fillRect(rect().adjusted(3, 3, -3, -3), color.color());
            }
        };
        swatchLayout->addWidget(new Fill(*token));
    }
    swatchLayout->addStretch(1);
    left->addWidget(swatches);
    left->addWidget(eyebrow("BUTTONS AND TAGS"));
    auto* primary = new PrimaryButton("Get started");
    left->addWidget(primary);
    auto* pressed = new PrimaryButton("Pressed");
    // setDown shows the pressed look without a click, so both states appear side by side.
    pressed->setDown(true);
    left->addWidget(pressed);
    left->addWidget(row({new EyebrowBadge("Private by design"), new KeycapTag("1920×1080", Cockpit::inkSoft),
                         new KeycapTag("30 fps", Cockpit::notice), new KeycapTag("dropped 3", Cockpit::danger)}));
    left->addWidget(eyebrow("SYMBOLS"));
    left->addWidget(symbolGrid());
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(eyebrow("CARDS AND ROWS"));
    right->addWidget(new FeatureCard("Share a screen", "Pick a display and everyone who joins sees it live. The text wraps onto as many lines as it needs and the card grows.", new Mockup));
    auto* check = new SymbolView("checkmark.circle.fill", Cockpit::accent, 13);
    right->addWidget(new InfoRow("wifi", Cockpit::accent, "Your screen stays on your Wi-Fi",
                                 "Every frame goes device to device on your local network only.", check));
    right->addWidget(new ListRow("display", "Studio iMac", QStringLiteral("Tap to watch"), true, nullptr, [] {}));
    right->addWidget(new ListRow("display", "Kitchen laptop", QStringLiteral("Tap to watch"), false, nullptr, [] {}));
    right->addWidget(new ListRow("ipad.and.iphone", "No subtitle, no action", std::nullopt, false,
                                 new KeycapTag("2", Cockpit::accent), nullptr));
    right->addWidget(eyebrow("SURFACES"));
    auto* plateContent = new QWidget;
    auto* platePadding = new QVBoxLayout(plateContent);
    platePadding->setContentsMargins(12, 12, 12, 12);
    platePadding->addWidget(new StyledLabel("On a plate, Radius.large", textFont(TextStyle::body), Cockpit::ink));
    auto* plated = plate(plateContent, Radius::large);
    plated->setMinimumHeight(44);
    right->addWidget(plated);
    auto* materialContent = new StyledLabel("Floating material over a picture, Radius.medium", textFont(TextStyle::body), Cockpit::ink);
    auto* materialHost = new QWidget;
    materialHost->setFixedHeight(70);
    // Paints a 10-pixel stripe every 20 pixels with hue (x * 3) % 360, so the stripe at x = 140
    // has hue 60.
    struct Stripes : QWidget {
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            for (int x = 0; x < width(); x += 20)
                painter.fillRect(x, 0, 10, height(), QColor::fromHsv((x * 3) % 360, 200, 230));
        }
    };
    auto* stripes = new Stripes;
    stripes->setParent(materialHost);
    stripes->setGeometry(0, 0, 400, 70);
    // The stripes are rendered once into a 400 by 70 image, which becomes the material's backdrop
    // covering the whole host.
    QImage picture(400, 70, QImage::Format_RGB32);
    stripes->render(&picture);
    // Created after the stripes with the same parent, the material stacks above them; it sits 20
    // in and 12 down, 360 by 46, over the striped picture.
    auto* material = floatingMaterial(materialContent, Radius::medium);
    material->setParent(materialHost);
    material->setGeometry(20, 12, 360, 46);
    material->setBackdrop(picture, QRectF(0, 0, 400, 70));
    right->addWidget(materialHost);
    right->addWidget(eyebrow("EMPTY STATES"));
    right->addWidget(new EmptyStateView(EmptyStateView::Spinner{}, "Looking for a Mac to watch…",
                                        QStringLiteral("This is the viewer. Open Quillimarch on a Mac on this Wi-Fi and choose Share my screen.")));
    right->addWidget(new EmptyStateView(EmptyStateView::Icon{"wifi"}, "A title long enough to wrap keeps its lines to one edge", std::nullopt));
    auto* squished = row({new IconButton("eraser", "Erase", Cockpit::ink, nullptr), new IconButton("chevron.down", "Close", Cockpit::inkSoft, nullptr),
                          new StyledLabel("squish at 0.5", textFont(TextStyle::body), Cockpit::ink)});
    auto* squish = new ToolbarSquish;
    squish->setSize({260, 44});
    squish->setProgress(0.5);
    // The widget takes ownership of the effect; at progress 0.5 it draws the row halfway through
    // its squish.
    squished->setGraphicsEffect(squish);
    right->addWidget(squished);
    right->addStretch(1);

    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // The fixed 1000 by 1080 size fixes the PNG's dimensions whatever the layout would choose.
    page->resize(1000, 1080);
    return page;
}

// Shows the widget and runs pending events so layout and paint requests settle before grab renders
// it; prints the outcome and returns whether the file was written.
bool save(QWidget* widget, const QString& path)
{
    widget->show();
    QCoreApplication::processEvents();
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv)
{
    using namespace qm;
    // offscreen is only a default: a platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application font is set before any page is built, so every label made afterwards
    // inherits it.
    useBodyAsApplicationFont();
    // The first argument, when given, is the output folder; otherwise files go to the current
    // folder.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    bool ok = true;
    // Two schemes times two motion settings make four passes: the components page is saved only on
    // the two passes without reduced motion, and the backdrop on all four, e.g.
    // backdrop-dark-reduced-motion.png.
    for (const char* scheme : {"light", "dark"}) {
        for (const char* reduce : {"0", "1"}) {
            // The environment starts empty, so the overrides see only these two variables, not the
            // process's own.
            QProcessEnvironment env;
            env.insert("QUILLIMARCH_APPEARANCE", scheme);
            env.insert("QUILLIMARCH_REDUCE_MOTION", reduce);
            Appearance::shared().reloadOverrides(env);
            const QString suffix = QString::fromLatin1(scheme) + (QLatin1String(reduce) == "1" ? "-reduced-motion" : "");
            if (QLatin1String(reduce) == "0") {
                // The unique_ptr deletes the page and all its children once it has been saved.
                std::unique_ptr<QWidget> page(componentsPage());
                ok &= save(page.get(), folder + "/components-" + suffix + ".png");
            }
            CockpitAurora aurora;
            aurora.resize(740, 600);
            // The signal is a child of the aurora on the stack and goes with it at the end of the
            // pass; x = 353 centres its 34-pixel width in 740, since (740 − 34) / 2 = 353.
            auto* signal = new SearchingSignal(34, &aurora);
            signal->setGeometry(353, 160, 34, 34);
            ok &= save(&aurora, folder + "/backdrop-" + suffix + ".png");
        }
    }
    // ok is combined with every save, so a single failed file gives exit code 1 after all of them
    // have been tried.
    return ok ? 0 : 1;
}
