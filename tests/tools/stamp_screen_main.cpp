// An X client that keeps a screen busy for end-to-end runs: a full-size window repainted every
// 16 ms with one of the stamp scenes (fixtures/StampScene: "light", moving rectangles and a
// band of text; "dense", a terminal scrolling text at full speed) for CLOCK_MONOTONIC
// milliseconds, which the time-stamp pattern in its corner carries.
//
//   DISPLAY=:N QT_QPA_PLATFORM=xcb qm-stamp-screen [--rect X,Y,W,H] [--block N] [--scene S] [--still] [--noise]
//
// With --still the picture is painted once and then left alone (a still screen). With --noise a
// band of fresh random pixels is painted on every frame: a screen that needs far more bits than
// desktop content does.

#include "fixtures/StampScene.h"
#include "fixtures/TimeStampPattern.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <array>

namespace {

class StampWindow : public QRasterWindow {
public:
    StampWindow(qm::testing::TimeStampPattern pattern, qm::testing::StampScene scene, bool still, bool noise)
        : pattern_(pattern), scene_(scene), noise_(noise)
    {
        if (!still) {
            connect(&timer_, &QTimer::timeout, this, [this] { update(); });
            timer_.start(16);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The whole scene is drawn off screen for one stamp, then shown in one piece.
        if (picture_.size() != size())
            picture_ = QImage(size(), QImage::Format_RGB32);
        qm::testing::paintStampScene(picture_, scene_, qm::testing::monotonicMilliseconds(), pattern_);
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
        if (noise_) {
            QImage band(width(), height() / 4, QImage::Format_RGB32);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(band.bits()),
                                                  band.sizeInBytes() / sizeof(quint32));
            painter.drawImage(QPoint(0, height() - band.height()), band);
        }
    }

private:
    qm::testing::TimeStampPattern pattern_;
    qm::testing::StampScene scene_;
    bool noise_;
    QTimer timer_;
    QImage picture_;
};

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption rectOption("rect", "Where the window goes: X,Y,W,H (default: the first screen).", "rect");
    QCommandLineOption blockOption("block", "Side of a pattern block in pixels.", "pixels", "24");
    QCommandLineOption sceneOption("scene", "What to paint: light or dense.", "scene", "light");
    QCommandLineOption stillOption("still", "Paint once, then keep still.");
    QCommandLineOption noiseOption("noise", "Paint a band of fresh random pixels on every frame.");
    parser.addOptions({rectOption, blockOption, sceneOption, stillOption, noiseOption});
    parser.process(app);

    QRect where = app.primaryScreen()->geometry();
    if (parser.isSet(rectOption)) {
        const QStringList parts = parser.value(rectOption).split(',');
        bool ok = parts.size() == 4;
        std::array<int, 4> values{};
        for (int i = 0; ok && i < 4; ++i)
            values[std::size_t(i)] = parts[i].toInt(&ok);
        if (!ok || values[2] <= 0 || values[3] <= 0) {
            fprintf(stderr, "--rect wants X,Y,W,H with a positive width and height\n");
            return 2;
        }
        where = QRect(values[0], values[1], values[2], values[3]);
    }
    bool blockOk = false;
    const int block = parser.value(blockOption).toInt(&blockOk);
    if (!blockOk || block < 4) {
        fprintf(stderr, "--block wants a whole number of pixels, at least 4\n");
        return 2;
    }

    const auto scene = qm::testing::stampSceneNamed(parser.value(sceneOption));
    if (!scene) {
        fprintf(stderr, "--scene wants light or dense\n");
        return 2;
    }

    StampWindow window(qm::testing::TimeStampPattern{{16, 16}, block}, *scene, parser.isSet(stillOption),
                       parser.isSet(noiseOption));
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    window.setGeometry(where);
    window.show();
    return app.exec();
}
