// An X client that keeps a screen busy for end-to-end runs: a full-size window with moving
// coloured rectangles, a scrolling band of text, and the time-stamp pattern repainted with
// CLOCK_MONOTONIC milliseconds on every frame.
//
//   DISPLAY=:N QT_QPA_PLATFORM=xcb qm-stamp-screen [--rect X,Y,W,H] [--block N] [--still] [--noise]
//
// With --still the picture is painted once and then left alone (a still screen). With --noise a
// band of fresh random pixels is painted on every frame: a screen that needs far more bits than
// desktop content does.

#include "fixtures/TimeStampPattern.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <array>

namespace {

class StampWindow : public QRasterWindow {
public:
    StampWindow(qm::testing::TimeStampPattern pattern, bool still, bool noise)
        : pattern_(pattern), still_(still), noise_(noise)
    {
        if (!still_) {
            connect(&timer_, &QTimer::timeout, this, [this] {
                ++frame_;
                update();
            });
            timer_.start(16);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x50, 0x70));
        const std::array<QColor, 4> colours{QColor(220, 40, 40), QColor(40, 200, 80), QColor(40, 80, 230),
                                            QColor(240, 200, 40)};
        const int w = width();
        const int h = height();
        for (int i = 0; i < int(colours.size()); ++i) {
            const int span = w - w / 5;
            const int x = (frame_ * (3 + 2 * i) + i * span / 4) % (2 * span);
            const int left = x < span ? x : 2 * span - x;
            painter.fillRect(QRect(left, h / 3 + i * h / 8, w / 5, h / 10), colours[std::size_t(i)]);
        }
        painter.setPen(Qt::white);
        const int lineHeight = painter.fontMetrics().height();
        for (int line = 0; line < 6; ++line) {
            const int number = frame_ / 4 + line;
            painter.drawText(QPoint(w / 2, pattern_.area().top() + lineHeight * (line + 1)),
                             QStringLiteral("line %1: the quick brown fox jumps over the lazy dog").arg(number));
        }
        if (noise_) {
            QImage band(w, h / 4, QImage::Format_RGB32);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(band.bits()),
                                                  band.sizeInBytes() / sizeof(quint32));
            painter.drawImage(QPoint(0, h - band.height()), band);
        }
        pattern_.paint(painter, qm::testing::monotonicMilliseconds());
    }

private:
    qm::testing::TimeStampPattern pattern_;
    bool still_;
    bool noise_;
    QTimer timer_;
    int frame_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption rectOption("rect", "Where the window goes: X,Y,W,H (default: the first screen).", "rect");
    QCommandLineOption blockOption("block", "Side of a pattern block in pixels.", "pixels", "24");
    QCommandLineOption stillOption("still", "Paint once, then keep still.");
    QCommandLineOption noiseOption("noise", "Paint a band of fresh random pixels on every frame.");
    parser.addOptions({rectOption, blockOption, stillOption, noiseOption});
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

    StampWindow window(qm::testing::TimeStampPattern{{16, 16}, block}, parser.isSet(stillOption),
                       parser.isSet(noiseOption));
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    window.setGeometry(where);
    window.show();
    return app.exec();
}
