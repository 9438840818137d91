// The marks overlay on a 1920x1080 picture, for a typical board (4 strokes of 200 points) and a
// full one (120 strokes of 1500 points, the board's bounds): drawing everything afresh, the
// redraw after one more point of the stroke being drawn, and a paint with nothing changed (what
// every video frame costs).

#include "App/DisplayPreview/PreviewWindow.h"
#include "App/Marks/MarkLayer.h"
#include "App/VideoReceiver/VideoReceiverOverlay.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace qm;

namespace {

const QRectF picture(0, 0, 1920, 1080);

// The value below which a share `p` of `values` lies (0 when there are none).
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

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

namespace {

// Eight people marking one 1920x1080 picture: slot 0 points (its dot appeared first, so it lies
// lowest), slots 1 to 7 each draw one long stroke towards 1,500 points. Marks arrive evenly at
// `range(0)` a second in all; the view paints once per displayed frame (60 a second). With
// `range(1)` 0 the strokes wind smoothly over the picture a few pixels a point; with 1 they cross
// the whole picture again and again, each point up to about 140 pixels from the one before, so
// that a new segment's bounds are large while the pixels it changes are few. The GUI thread is
// modelled as one queue worked in arrival order: each mark costs what applying it and handing
// the board to the receiver's overlay really took, each frame what its paint (with the layout
// of the marks that came since the last one) really took; a job's delay is how long it waited
// behind earlier ones.
// Reports paint time, the delay of every job and how busy the GUI thread was, p50 and p95, and
// the share of paints after which some change still waited to be drawn.
void markingPace(benchmark::State& state)
{
    const double marksPerSecond = static_cast<double>(state.range(0));
    const double seconds = 2;
    const double frame = 1.0 / 60;
    std::vector<double> paints;
    std::vector<double> delays;
    double busy = 0;
    double behind = 0;  // paints after which some change still waited
    for (auto _ : state) {
        MarkBoard board;
        VideoReceiverOverlay overlay;  // as the receiver shows its marks
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        board.apply(0, Packet::Mark::point, 0.5, 0.5);
        // The strokes are already long when the measured span begins.
        std::vector<int> drawn(8, 0);
        const bool across = state.range(1) != 0;
        const auto strokePoint = [&](int slot) {
            const double t = drawn[slot]++ / 1500.0;
            if (across) {
                board.apply(static_cast<std::uint8_t>(slot), Packet::Mark::draw, 0.5 + 0.48 * std::sin(t * 232 + slot),
                            0.5 + 0.48 * std::sin(t * 145 + 2 * slot));
                return;
            }
            board.apply(static_cast<std::uint8_t>(slot), Packet::Mark::draw, 0.5 + 0.45 * std::cos(t * 9 + slot),
                        0.5 + 0.45 * std::sin(t * 14 + 2 * slot));
        };
        for (int slot = 1; slot < 8; ++slot)
            for (int i = 0; i < 1000; ++i)
                strokePoint(slot);
        overlay.showMarks(board, picture);
        const auto paint = [&] {
            QPainter painter(&image);
            painter.setTransform(QTransform(1, 0, 0, -1, 0, image.height()));
            overlay.paint(painter, image.size());
        };
        paint();

        const auto timed = [](const auto& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        double free = 0;  // when the GUI thread is next idle, in modelled seconds
        const auto run = [&](double arrival, double cost) {
            const double start = std::max(arrival, free);
            delays.push_back((start - arrival) * 1000);
            free = start + cost;
            busy += cost;
        };
        const double markGap = 1 / marksPerSecond;
        int mark = 0;
        double nextFrame = frame;
        while (mark * markGap < seconds) {
            const double arrival = mark * markGap;
            if (nextFrame <= arrival) {
                const double cost = timed(paint);
                paints.push_back(cost * 1000);
                behind += overlay.marks().settled() ? 0 : 1;
                run(nextFrame, cost);
                nextFrame += frame;
                continue;
            }
            const int slot = mark % 8;
            const double cost = timed([&] {
                if (slot == 0) {
                    const double t = mark * 0.001;
                    board.apply(0, Packet::Mark::point, 0.5 + 0.3 * std::cos(t), 0.5 + 0.3 * std::sin(t));
                } else {
                    strokePoint(slot);
                }
                overlay.showMarks(board, picture);
            });
            run(arrival, cost);
            ++mark;
        }
    }
    state.counters["paint_p50_ms"] = percentile(paints, 0.5);
    state.counters["paint_p95_ms"] = percentile(paints, 0.95);
    state.counters["paint_max_ms"] = percentile(paints, 1.0);
    state.counters["gui_delay_p50_ms"] = percentile(delays, 0.5);
    state.counters["gui_delay_p95_ms"] = percentile(delays, 0.95);
    state.counters["gui_busy_percent"] = 100 * busy / (seconds * static_cast<double>(state.iterations()));
    state.counters["behind_percent"] = 100 * behind / static_cast<double>(paints.size());
}

}  // namespace

BENCHMARK(markingPace)
    ->ArgNames({"marks_per_s", "across"})
    ->Args({480, 0})
    ->Args({2000, 0})
    ->Args({480, 1})
    ->Args({2000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {

// A full board on a 960x540 view: 120 strokes of 80 points that cross the whole picture again
// and again (as `markingPace` with `across` 1), as some 10,000 marks leave it. Then eight people
// go on: slot 0 points, slots 1 to 7 draw on (each ends the stroke it had, if any, and draws one
// long stroke; the first few drop the board's oldest). Marks arrive evenly at `range(0)` a second in all for 4 s;
// the view paints 60 times a second, through the receiver's overlay (on its budget). A mark is
// shown by the first paint after which none of the pixels along it waits to be shown; its
// latency is from its arrival to that paint's end, in the same one-queue model of the GUI thread as
// `markingPace`; after the last mark the view goes on painting until every mark is shown (at
// most a minute). Reports that latency p50, p95 and max beside paint max and GUI delay p95, and
// the longest a stroke the board dropped stayed on the picture (until none of its pixels waits).
void fullBoardPace(benchmark::State& state)
{
    const QSize viewSize(960, 540);
    const QRectF view(QPointF(0, 0), QSizeF(viewSize));
    const double marksPerSecond = static_cast<double>(state.range(0));
    const double seconds = 4;
    const double frame = 1.0 / 60;
    constexpr int strokePoints = 80;
    std::vector<double> paints;
    std::vector<double> delays;
    std::vector<double> latencies;
    std::vector<double> goneLatencies;
    std::size_t unshown = 0;
    for (auto _ : state) {
        MarkBoard board;
        VideoReceiverOverlay overlay;
        QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        std::vector<int> drawn(8, 0);
        std::vector<QPointF> last(8);
        bool filling = true;
        // Applies slot's next point and returns the pixels it changes, top-left: its segment
        // from the point before, or the dot where a stroke starts.
        const auto strokePoint = [&](int slot) {
            const int i = drawn[slot]++;
            const double t = i / 1500.0;
            const QPointF p(0.5 + 0.48 * std::sin(t * 232 + slot), 0.5 + 0.48 * std::sin(t * 145 + 2 * slot));
            board.apply(static_cast<std::uint8_t>(slot), Packet::Mark::draw, p.x(), p.y());
            const QPointF at(p.x() * viewSize.width(), p.y() * viewSize.height());
            const QPointF from = filling && i % strokePoints == 0 ? at : last[slot];
            last[slot] = at;
            if (filling && i % strokePoints == strokePoints - 1)
                board.apply(static_cast<std::uint8_t>(slot), Packet::Mark::lift, 0, 0);
            std::vector<QRect> along;
            const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(from, at).length() / 8)));
            for (int k = 0; k < pieces; ++k) {
                const QPointF a = from + (at - from) * (static_cast<double>(k) / pieces);
                const QPointF b = from + (at - from) * (static_cast<double>(k + 1) / pieces);
                along.push_back(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).toAlignedRect());
            }
            return along;
        };
        board.apply(0, Packet::Mark::point, 0.5, 0.5);
        for (int i = 0; board.strokes().size() < MarkBoard::maxStrokes; ++i)
            strokePoint(1 + i % 7);
        filling = false;
        overlay.showMarks(board, view);
        const auto paint = [&] {
            QPainter painter(&image);
            painter.setTransform(QTransform(1, 0, 0, -1, 0, image.height()));
            overlay.paint(painter, image.size());
        };
        for (int i = 0; i < 10000 && (i == 0 || !overlay.marks().settled()); ++i)
            paint();

        const auto timed = [](const auto& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        double free = 0;
        const auto run = [&](double arrival, double cost) {
            const double start = std::max(arrival, free);
            delays.push_back((start - arrival) * 1000);
            free = start + cost;
        };
        struct Pending {
            double arrival;
            std::vector<QRect> along;
        };
        std::vector<Pending> pending;
        std::vector<Pending> gone;  // strokes the board dropped, until no pixel of them waits
        const double markGap = 1 / marksPerSecond;
        const auto frameDue = [&](double at) {
            const double cost = timed(paint);
            paints.push_back(cost * 1000);
            run(at, cost);
            // Takes off `list` what no longer meets `region`, noting how long it waited.
            const auto shownOf = [&](std::vector<Pending>& list, const QRegion& region, std::vector<double>& into) {
                std::erase_if(list, [&](const Pending& p) {
                    for (const QRect& r : p.along)
                        if (region.intersects(r))
                            return false;
                    into.push_back((free - p.arrival) * 1000);
                    return true;
                });
            };
            shownOf(pending, overlay.marks().unshown(), latencies);
            shownOf(gone, overlay.marks().waiting(), goneLatencies);
        };
        int mark = 0;
        double nextFrame = frame;
        while (mark * markGap < seconds) {
            const double arrival = mark * markGap;
            if (nextFrame <= arrival) {
                frameDue(nextFrame);
                nextFrame += frame;
                continue;
            }
            const int slot = mark % 8;
            std::vector<QRect> along;
            const MarkBoard::Stroke oldest = board.strokes().front();
            const double cost = timed([&] {
                if (slot == 0) {
                    const double t = mark * 0.001;
                    const QPointF p(0.5 + 0.3 * std::cos(t), 0.5 + 0.3 * std::sin(t));
                    board.apply(0, Packet::Mark::point, p.x(), p.y());
                    const QPointF at(p.x() * viewSize.width(), p.y() * viewSize.height());
                    along.push_back(QRectF(at - QPointF(4, 4), at + QPointF(4, 4)).toAlignedRect());
                } else {
                    along = strokePoint(slot);
                }
                overlay.showMarks(board, view);
            });
            run(arrival, cost);
            pending.push_back(Pending{arrival, std::move(along)});
            if (board.strokes().front().id != oldest.id) {
                std::vector<QRect> where;
                for (std::size_t k = 1; k < oldest.points.size(); ++k) {
                    const QPointF a(oldest.points[k - 1].x() * viewSize.width(), oldest.points[k - 1].y() * viewSize.height());
                    const QPointF b(oldest.points[k].x() * viewSize.width(), oldest.points[k].y() * viewSize.height());
                    where.push_back(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).toAlignedRect());
                }
                gone.push_back(Pending{arrival, std::move(where)});
            }
            ++mark;
        }
        // The marks still waiting are shown by the frames that follow.
        for (; (!pending.empty() || !gone.empty()) && nextFrame < seconds + 60; nextFrame += frame)
            frameDue(nextFrame);
        unshown += pending.size() + gone.size();
    }
    state.counters["shown_p50_ms"] = percentile(latencies, 0.5);
    state.counters["shown_p95_ms"] = percentile(latencies, 0.95);
    state.counters["shown_max_ms"] = percentile(latencies, 1.0);
    state.counters["gone_max_ms"] = percentile(goneLatencies, 1.0);
    state.counters["unshown_at_end"] = static_cast<double>(unshown);
    state.counters["paint_max_ms"] = percentile(paints, 1.0);
    state.counters["gui_delay_p95_ms"] = percentile(delays, 0.95);
}

}  // namespace

BENCHMARK(fullBoardPace)
    ->ArgNames({"marks_per_s"})
    ->Arg(480)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {

// The CPU time the calling thread has used, in milliseconds: a paint's own work, whatever else
// the machine does.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's resident memory, in MB (what the system has made real for it).
double residentMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A 1920x1080 view at a device pixel ratio, painted through the viewer's overlay (its budget and
// its request for another paint while work waits) or the host's preview overlay.
struct RatioView {
    RatioView(double ratio, bool preview) : image((QSizeF(picture.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        if (preview)
            previewOverlay = std::make_unique<MarksOverlay>();
        else
            viewerOverlay = std::make_unique<VideoReceiverOverlay>();
    }
    void show(const MarkBoard& board)
    {
        if (previewOverlay)
            previewOverlay->sync(board, picture);
        else
            viewerOverlay->showMarks(board, picture);
    }
    const MarkLayer& marks() { return previewOverlay ? previewOverlay->marks() : viewerOverlay->marks(); }
    // One paint, its CPU time in ms. With `drawingOnly` the painter is clipped to nothing, so the
    // paint draws what waits but lays none of the picture over the view.
    double paint(bool drawingOnly = false)
    {
        QPainter painter(&image);
        if (drawingOnly)
            painter.setClipRect(QRect(0, 0, 0, 0));
        painter.setTransform(QTransform(1, 0, 0, -1, 0, picture.height()));
        const double start = threadMs();
        if (previewOverlay)
            previewOverlay->paint(painter, picture.size());
        else
            viewerOverlay->paint(painter, picture.size());
        const double took = threadMs() - start;
        return took;
    }
    QImage image;
    std::unique_ptr<VideoReceiverOverlay> viewerOverlay;
    std::unique_ptr<MarksOverlay> previewOverlay;
};

// The boards a viewer can send at once: 0 a zig-zag of 1,500 points from corner to corner, each
// segment across the picture; 1 a fast scribble of 1,500 points, steps of about a fifth of the
// picture; 2 eight such scribbles; 3 seven strokes of 1,500 points across the picture again and
// again. All open (still drawn on).
void fillAtOnce(MarkBoard& board, int kind)
{
    constexpr int points = 1500;
    std::uint32_t seed = 12345;
    const auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    const auto scribble = [&](std::uint8_t slot) {
        QPointF p(random(), random());
        for (int i = 0; i < points; ++i) {
            board.apply(slot, Packet::Mark::draw, p.x(), p.y());
            const double angle = random() * 6.2832;
            p += QPointF(0.2 * std::cos(angle), 0.2 * std::sin(angle));
            p = QPointF(p.x() < 0 ? -p.x() : p.x() > 1 ? 2 - p.x() : p.x(), p.y() < 0 ? -p.y() : p.y() > 1 ? 2 - p.y() : p.y());
        }
    };
    switch (kind) {
    case 0:
        for (int i = 0; i < points; ++i)
            board.apply(0, Packet::Mark::draw, i % 2 == 0 ? 0.02 : 0.98, 0.02 + 0.96 * i / (points - 1));
        return;
    case 1:
        scribble(0);
        return;
    case 2:
        for (std::uint8_t slot = 0; slot < 8; ++slot)
            scribble(slot);
        return;
    default:
        for (int slot = 1; slot <= 7; ++slot)
            for (int i = 0; i < points; ++i) {
                const double t = i / 1500.0;
                board.apply(static_cast<std::uint8_t>(slot), Packet::Mark::draw, 0.5 + 0.48 * std::sin(t * 232 + slot),
                            0.5 + 0.48 * std::sin(t * 145 + 2 * slot));
            }
        return;
    }
}

// Boards at the board's caps, all arriving at once: 120 strokes at most, eight of them open (the
// last of each slot). 4 sixteen zig-zags of 1,500 points from corner to corner, each a little
// apart; 5 120 such zig-zags; 6 120 fast scribbles of 1,500 points (steps of about a fifth of the
// picture).
void fillAtCaps(MarkBoard& board, int kind, int openPoints = 1500, std::vector<std::vector<QPointF>>* rest = nullptr)
{
    constexpr int points = 1500;
    // An open stroke's points past `openPoints` are kept in `rest`, by slot, for later.
    const auto add = [&](std::uint8_t slot, bool open, int i, QPointF p) {
        if (open && i >= openPoints && rest)
            (*rest)[slot].push_back(p);
        else
            board.apply(slot, Packet::Mark::draw, p.x(), p.y());
    };
    const int strokes = kind == 4 ? 16 : 120;
    std::uint32_t seed = 4242;
    const auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int s = 0; s < strokes; ++s) {
        const auto slot = static_cast<std::uint8_t>(s % 8);
        const bool open = s + 8 >= strokes;
        if (kind == 6) {
            QPointF p(random(), random());
            for (int i = 0; i < points; ++i) {
                add(slot, open, i, p);
                const double angle = random() * 6.2832;
                p += QPointF(0.2 * std::cos(angle), 0.2 * std::sin(angle));
                p = QPointF(p.x() < 0 ? -p.x() : p.x() > 1 ? 2 - p.x() : p.x(),
                            p.y() < 0 ? -p.y() : p.y() > 1 ? 2 - p.y() : p.y());
            }
        } else {
            const double inset = 0.02 + 0.0001 * s;
            for (int i = 0; i < points; ++i)
                add(slot, open, i, QPointF(i % 2 == 0 ? inset : 1 - inset, inset + (1 - 2 * inset) * i / (points - 1)));
        }
        if (!open)
            board.apply(slot, Packet::Mark::lift, 0, 0);  // the last stroke of each slot stays open
    }
}

// Either kind of board arriving at once.
void fillBoard(MarkBoard& board, int kind)
{
    if (kind >= 4)
        fillAtCaps(board, kind);
    else
        fillAtOnce(board, kind);
}

// A board that arrives at once (`range(0)`, see `fillAtOnce` and `fillAtCaps`) on a 1920x1080 view at device pixel
// ratio `range(1)`, through the viewer's overlay or the preview's (`range(2)` 1). The view paints
// until nothing waits, then the strokes end (all lifted) and it paints until nothing waits again.
// Reports the CPU time of the longest single paint, the 99th percentile and the median one, how many paints it took
// and what they took together (`drawn_paints` and `drawn_ms` until the board is first drawn whole,
// before its strokes end), the memory the view's marks hold once settled (resident, MB;
// run the case on its own for a clean figure), and what a paint costs once all is drawn (it lays
// the whole kept picture over the view, which a paint's budget does not count). The same board is
// then drawn again with nothing laid over the view: the drawing's own worst paint and total, and
// its CPU time per unit of work counted (about 1 ns when the prices of the work fit this machine).
void boardAtOnce(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(1));
    std::vector<double> paints;
    double memory = 0;
    double layoutMs = 0;
    double layoutMb = 0;
    double layoutLargeMs = 0;
    double layoutLargeMb = 0;
    bool settled = true;
    // A board that would take longer than this to draw is reported unsettled.
    constexpr double mostPaintingMs = 120000;
    double drawingMs = 0;
    double drawingMaxMs = 0;
    double unitsSpent = 0;
    double layOverMs = 0;
    double drawnPaints = 0;
    double drawnMs = 0;
    // Paints until nothing waits; each paint's CPU time goes to `times`, and with `drawingOnly`
    // the units it counted to `unitsSpent`.
    const auto paintOn = [&](RatioView& view, bool drawingOnly, std::vector<double>& times) {
        double painting = 0;
        for (int i = 0; i < 100000 && (i == 0 || !view.marks().settled()); ++i) {
            times.push_back(view.paint(drawingOnly));
            painting += times.back();
            if (drawingOnly)
                unitsSpent += static_cast<double>(view.marks().spent());
            if (painting > mostPaintingMs) {
                settled = false;
                return;
            }
        }
    };
    // The board shown whole, painted until nothing waits, then all its strokes ended and painted
    // until nothing waits again.
    const auto showAndSettle = [&](MarkBoard& board, RatioView& view, bool drawingOnly, std::vector<double>& times,
                                   double before) {
        view.show(board);
        paintOn(view, drawingOnly, times);
        if (!drawingOnly) {
            drawnPaints = static_cast<double>(times.size());
            for (const double paint : times)
                drawnMs += paint;
            memory = residentMb() - before;
            // Once all is drawn a paint only lays the picture over the view.
            std::vector<double> unchanged;
            for (int i = 0; i < 5; ++i)
                unchanged.push_back(view.paint());
            layOverMs = percentile(unchanged, 0.5);
        }
        for (std::uint8_t slot = 0; slot < 8; ++slot)
            board.apply(slot, Packet::Mark::lift, 0, 0);
        view.show(board);
        if (settled)
            paintOn(view, drawingOnly, times);
    };
    for (auto _ : state) {
        MarkBoard board;
        fillBoard(board, static_cast<int>(state.range(0)));
        // The layout alone (a late joiner's or a resize's first step), on this view and on a
        // 3840x2160 one.
        for (const bool large : {false, true}) {
            const double memoryBefore = residentMb();
            MarkLayer layer;
            const double start = threadMs();
            layer.sync(board, large ? QRectF(0, 0, 3840, 2160) : picture, true);
            (large ? layoutLargeMs : layoutMs) = threadMs() - start;
            (large ? layoutLargeMb : layoutMb) = residentMb() - memoryBefore;
        }
        MarkBoard again;
        fillBoard(again, static_cast<int>(state.range(0)));
        {
            const double before = residentMb();
            RatioView view(ratio, state.range(2) != 0);
            showAndSettle(board, view, false, paints, before);
        }
        // The same again with nothing laid over the view: the drawing's own time and its price.
        std::vector<double> drawing;
        RatioView view(ratio, state.range(2) != 0);
        showAndSettle(again, view, true, drawing, 0);
        for (const double paint : drawing)
            drawingMs += paint;
        drawingMaxMs = percentile(drawing, 1.0);
    }
    state.counters["layout_ms"] = layoutMs;
    state.counters["layout_mb"] = layoutMb;
    state.counters["layout_4k_ms"] = layoutLargeMs;
    state.counters["layout_4k_mb"] = layoutLargeMb;
    state.counters["settled"] = settled ? 1 : 0;
    state.counters["paint_max_ms"] = percentile(paints, 1.0);
    state.counters["paint_p99_ms"] = percentile(paints, 0.99);
    state.counters["paint_p50_ms"] = percentile(paints, 0.5);
    state.counters["paints"] = static_cast<double>(paints.size());
    double total = 0;
    for (const double paint : paints)
        total += paint;
    state.counters["paints_total_ms"] = total;
    state.counters["drawn_paints"] = drawnPaints;
    state.counters["drawn_ms"] = drawnMs;
    state.counters["lay_over_ms"] = layOverMs;
    state.counters["drawing_max_ms"] = drawingMaxMs;
    state.counters["drawing_total_ms"] = drawingMs;
    state.counters["ns_per_unit"] = drawingMs * 1e6 / std::max(1.0, unitsSpent);
    state.counters["memory_mb"] = memory;
}

// People drawing over time on a 1920x1080 view at device pixel ratio `range(1)`: `range(0)` people,
// 60 points a second each, strokes of 5 to 25 s (each person's own length) with steps of 20 to 40
// pixels, the view painting 60 times a second through the viewer's overlay, or the preview's
// (`range(2)` 1), for 40 s. Reports the CPU time of the longest single paint (and the work it
// counted, millions of units), the 99th percentile and the median one.
void drawingOverTime(benchmark::State& state)
{
    const int people = static_cast<int>(state.range(0));
    const double ratio = static_cast<double>(state.range(1));
    std::vector<double> paints;
    double slowest = 0;
    double spentThen = 0;
    for (auto _ : state) {
        MarkBoard board;
        RatioView view(ratio, state.range(2) != 0);
        std::uint32_t seed = 777;
        const auto random = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
        };
        std::vector<QPointF> pens(static_cast<std::size_t>(people));
        std::vector<int> drawn(static_cast<std::size_t>(people), 0);
        for (QPointF& pen : pens)
            pen = QPointF(random() * 1920, random() * 1080);
        for (int frame = 0; frame < 60 * 40; ++frame) {
            for (int person = 0; person < people; ++person) {
                const auto slot = static_cast<std::uint8_t>(person);
                const int strokePoints = 60 * (5 + 20 * ((person * 5) % 8) / 7);
                QPointF& pen = pens[static_cast<std::size_t>(person)];
                const double angle = random() * 6.2832;
                const double step = 20 + 20 * random();
                pen += QPointF(step * std::cos(angle), step * std::sin(angle));
                pen = QPointF(std::clamp(pen.x(), 0.0, 1920.0), std::clamp(pen.y(), 0.0, 1080.0));
                board.apply(slot, Packet::Mark::draw, pen.x() / 1920, pen.y() / 1080);
                if (++drawn[static_cast<std::size_t>(person)] % strokePoints == 0)
                    board.apply(slot, Packet::Mark::lift, 0, 0);
            }
            view.show(board);
            paints.push_back(view.paint());
            if (paints.back() >= slowest) {
                slowest = paints.back();
                spentThen = static_cast<double>(view.marks().spent());
            }
        }
    }
    state.counters["paint_max_ms"] = percentile(paints, 1.0);
    state.counters["paint_max_units_m"] = spentThen / 1e6;
    state.counters["paint_p99_ms"] = percentile(paints, 0.99);
    state.counters["paint_p50_ms"] = percentile(paints, 0.5);
}

// A late joiner's view: a board at the caps (`range(0)`, as `fillAtCaps`) arrives whole while its
// eight open strokes are a third drawn, on a 1920x1080 view at device pixel ratio `range(1)`
// through the viewer's overlay, and is painted until nothing waits (with `range(2)` 1, not at
// all: they draw on as it arrives). Then the eight people draw
// on, a point each 60 times a second, each stroke as it went on (a zig-zag's segments across the
// picture, a scribble's steps of a fifth of it), the view painting once a frame, for 5 s. Reports
// the CPU time of the longest single paint, the 99th percentile and the median one, the share of
// paints after which some mark still waited to be shown, and the most paints in a row that did.
void drawingOnArrivedBoard(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(1));
    std::vector<double> paints;
    double behind = 0;
    double behindMost = 0;
    double arrivedPaints = 0;
    for (auto _ : state) {
        MarkBoard board;
        std::vector<std::vector<QPointF>> rest(8);
        fillAtCaps(board, static_cast<int>(state.range(0)), 500, &rest);
        RatioView view(ratio, false);
        view.show(board);
        for (int i = 0; i < 100000 && state.range(2) == 0 && (i == 0 || !view.marks().settled()); ++i) {
            view.paint(true);
            ++arrivedPaints;
        }
        double streak = 0;
        for (std::size_t frame = 0; frame < 60 * 5; ++frame) {
            for (std::uint8_t slot = 0; slot < 8; ++slot)
                if (frame < rest[slot].size())
                    board.apply(slot, Packet::Mark::draw, rest[slot][frame].x(), rest[slot][frame].y());
            view.show(board);
            paints.push_back(view.paint());
            const bool waits = !view.marks().unshown().isEmpty();
            behind += waits ? 1 : 0;
            streak = waits ? streak + 1 : 0;
            behindMost = std::max(behindMost, streak);
        }
    }
    state.counters["arrived_paints"] = arrivedPaints;
    state.counters["paint_max_ms"] = percentile(paints, 1.0);
    state.counters["paint_p99_ms"] = percentile(paints, 0.99);
    state.counters["paint_p50_ms"] = percentile(paints, 0.5);
    state.counters["behind_percent"] = 100 * behind / static_cast<double>(std::max<std::size_t>(1, paints.size()));
    state.counters["behind_most"] = behindMost;
}

}  // namespace

BENCHMARK(boardAtOnce)
    ->ArgNames({"board", "ratio", "preview"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}, {0}})
    ->Args({2, 1, 1})
    ->Args({2, 2, 1})
    ->ArgsProduct({{4, 5, 6}, {1, 2}, {0}})
    ->Args({5, 1, 1})
    ->Args({5, 2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(drawingOnArrivedBoard)
    ->ArgNames({"board", "ratio", "at_once"})
    ->ArgsProduct({{4, 5, 6}, {1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(drawingOverTime)
    ->ArgNames({"people", "ratio", "preview"})
    ->ArgsProduct({{1, 8}, {1, 2}, {0}})
    ->Args({8, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
