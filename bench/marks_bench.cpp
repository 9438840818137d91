// The marks overlay on a 1920x1080 picture, for a typical board (4 strokes of 200 points) and a
// full one (120 strokes of 1500 points, the board's bounds): drawing everything afresh, the
// redraw after one more point of the stroke being drawn, and a paint with nothing changed (what
// every video frame costs).

#include "App/Marks/MarkLayer.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace qm;

namespace {

const QRectF picture(0, 0, 1920, 1080);

void fill(MarkBoard& board, int strokes, int points)
{
    for (int s = 0; s < strokes; ++s) {
        const auto slot = static_cast<std::uint8_t>(s % 8);
        for (int p = 0; p < points; ++p) {
            const double t = static_cast<double>(p) / points;
            board.apply(slot, Packet::Mark::draw, 0.5 + 0.4 * std::cos(t * 6.28 + s), 0.5 + 0.4 * std::sin(t * 12.0 + s));
        }
        board.apply(slot, Packet::Mark::lift, 0, 0);
    }
    for (std::uint8_t slot = 0; slot < 8; ++slot)
        board.apply(slot, Packet::Mark::point, 0.1 * slot, 0.5);
}

struct Scene {
    explicit Scene(const benchmark::State& state) : image(1920, 1080, QImage::Format_ARGB32_Premultiplied)
    {
        fill(board, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        layer.sync(board, picture, true);
        paint();
    }
    void paint()
    {
        QPainter painter(&image);
        painter.setTransform(QTransform(1, 0, 0, -1, 0, image.height()));  // as the video view does
        layer.paint(painter, image.size());
    }
    MarkBoard board;
    MarkLayer layer;
    QImage image;
};

void drawAll(benchmark::State& state)
{
    Scene scene(state);
    for (auto _ : state) {
        MarkLayer fresh;
        fresh.sync(scene.board, picture, true);
        QPainter painter(&scene.image);
        painter.setTransform(QTransform(1, 0, 0, -1, 0, scene.image.height()));
        fresh.paint(painter, scene.image.size());
    }
}

void drawOneMorePoint(benchmark::State& state)
{
    Scene scene(state);
    // The stroke being drawn, on top; the first two changes settle what is kept below it.
    for (int i = 0; i < 2; ++i) {
        scene.board.apply(0, Packet::Mark::draw, 0.3, 0.3 + 0.01 * i);
        scene.layer.sync(scene.board, picture, true);
        scene.paint();
    }
    int step = 0;
    for (auto _ : state) {
        scene.board.apply(0, Packet::Mark::draw, 0.3 + 0.0001 * (step++ % 1000), 0.3);
        scene.layer.sync(scene.board, picture, true);
        scene.paint();
    }
}

void paintUnchanged(benchmark::State& state)
{
    Scene scene(state);
    for (auto _ : state)
        scene.paint();
}

}  // namespace

BENCHMARK(drawAll)->Args({4, 200})->Args({120, 1500})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(drawOneMorePoint)->Args({4, 200})->Args({120, 1500})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(paintUnchanged)->Args({4, 200})->Args({120, 1500})->Unit(benchmark::kMillisecond)->UseRealTime();
