// Plotting a 50,000-point trace and its path, then drawing the graph at the window's size, with our
// QPainter graph and with Qt Charts. Run offscreen: QT_QPA_PLATFORM=offscreen ./trace_graph_bench

#include "analysis_window/sorvan_gui_dialog.h"
#include "analysis_window/trace_graph.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QValueAxis>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace {

constexpr int kGraphWidth = 912, kGraphHeight = 327;  // the graph's size in the window

// Both vectors hold one value per frame and have the same length; a value's index is its frame
// number and so its x position in the plots.
struct Data {
    std::vector<double> ratio, path;
};

// The path alternates between 0.3 and 0.7 every 200 frames: frames 0 to 199 lie at 0.3, 200 to 399
// at 0.7, so 50,000 points make 250 flat runs. The ratio is the path plus noise. The generator is
// seeded anew in each call, so benchmarks asking for the same length draw identical data.
Data make_trace(int points) {
    Data d;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int t = 0; t < points; ++t) {
        const double level = (t / 200) % 2 ? 0.7 : 0.3;
        d.path.push_back(level);
        d.ratio.push_back(level + noise(random));
    }
    return d;
}

void BM_TraceGraph_PlotAndDraw(benchmark::State& state) {
    const Data data = make_trace(int(state.range(0)));
    analysis_window::TraceGraph graph;
    graph.resize(kGraphWidth, kGraphHeight);
    graph.show();
    // The image has the widget's own size, and render() paints into it at once, so the drawing is
    // timed inside the iteration instead of waiting for a paint event.
    QImage image(graph.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        graph.plot_trace(data.ratio);
        graph.set_x_range(0.0, double(data.ratio.size()));
        graph.autoscale_y();
        graph.plot_path(data.path);
        graph.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
// The second argument is an integer division, giving 4999 points.
BENCHMARK(BM_TraceGraph_PlotAndDraw)->Arg(50000)->Arg(49999 / 10)->Unit(benchmark::kMillisecond);

// The same with a recorded trace's shading: the frames after the bleaching at 30,000 left out and
// 250 blink spells (one every 120 frames) marked.
void BM_TraceGraph_PlotAndDrawShaded(benchmark::State& state) {
    const Data data = make_trace(50000);
    std::vector<analysis_window::ShadedFrames> shading;
    // Spells start at 100, 220 and so on up to 29980; the last one ends at 29983, before the
    // unused stretch begins.
    for (int t = 100; t < 30000; t += 120) shading.push_back({t, t + 3, analysis_window::ShadedFrames::Kind::Blink});
    shading.push_back({30000, 49999, analysis_window::ShadedFrames::Kind::Unused});
    analysis_window::TraceGraph graph;
    graph.resize(kGraphWidth, kGraphHeight);
    graph.show();
    QImage image(graph.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        graph.plot_trace(data.ratio);
        graph.set_x_range(0.0, double(data.ratio.size()));
        graph.autoscale_y();
        graph.plot_path(data.path);
        graph.set_shaded_frames(shading);
        graph.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TraceGraph_PlotAndDrawShaded)->Unit(benchmark::kMillisecond);

// The plotting happens once, before the loop, so an iteration costs only the range change and the
// redraw. The range covers 2,000 of the 50,000 frames, which is ten runs of the path.
void BM_TraceGraph_ZoomAndDraw(benchmark::State& state) {
    const Data data = make_trace(50000);
    analysis_window::TraceGraph graph;
    graph.resize(kGraphWidth, kGraphHeight);
    graph.show();
    graph.plot_trace(data.ratio);
    graph.plot_path(data.path);
    graph.autoscale_y();
    QImage image(graph.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        graph.set_x_range(10000.0, 12000.0);
        graph.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TraceGraph_ZoomAndDraw)->Unit(benchmark::kMillisecond);

// What the GUI thread does per finished trace of a batch: the driver's four graph operations and
// the maximum probability through replay_on, then the repaint of the whole window.
void BM_Window_ReplayAndRepaint(benchmark::State& state) {
    const Data data = make_trace(int(state.range(0)));
    engine::FitResult result;
    result.status = engine::FitStatus::Fitted;
    result.num_points = int(data.ratio.size());
    result.ratio = data.ratio;
    result.path_values = data.path;
    result.fret = -1234.5;
    // Declared before the window, so the folder is removed only after the window is destroyed.
    QTemporaryDir settings_dir;
    analysis_window::SorvanGuiOptions options;
    options.settings_file = settings_dir.filePath("sorvan-gui.ini");  // not the user's own settings
    analysis_window::SorvanGuiWindow window(options);
    window.show();
    for (auto _ : state) {
        engine::replay_on(window, result);
        // grab() paints the window and its children into a pixmap straight away, so no event loop
        // has to run for the repaint to be counted.
        QPixmap shot = window.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}
BENCHMARK(BM_Window_ReplayAndRepaint)->Arg(49999)->Unit(benchmark::kMillisecond);

// The two dense lines alone, to see where a full redraw spends its time.
void BM_DenseLine(benchmark::State& state) {
    // Argument 0 draws the noisy ratio with a pen 1 wide, argument 1 the stepped path with a pen 2
    // wide.
    const Data data = make_trace(50000);
    const std::vector<double>& values = state.range(0) == 0 ? data.ratio : data.path;
    const double width = state.range(0) == 0 ? 1.0 : 2.0;
    const QRectF area(52, 22, 846, 275);
    QImage image(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::blue, width));
        // Built anew in each iteration, so turning values into points is timed together with the
        // drawing.
        QPolygonF line = analysis_window::graph_polyline(values, 0.0, 50000.0, 0.0, 1.0, area);
        if (state.range(0) == 1) {
            line = analysis_window::drop_collinear_vertices(line);
            QList<QLineF> segments;
            // n vertices give n - 1 separate segments; starting at 1 leaves the list empty for
            // fewer than two vertices.
            for (qsizetype i = 1; i < line.size(); ++i) segments.append(QLineF(line[i - 1], line[i]));
            painter.drawLines(segments);
        } else {
            painter.drawPolyline(line);
        }
        // For the path this counts the vertices left after the collinear ones are dropped.
        state.counters["vertices"] = double(line.size());
    }
}
BENCHMARK(BM_DenseLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_QtCharts_PlotAndDraw(benchmark::State& state) {
    const Data data = make_trace(int(state.range(0)));
    // The chart takes ownership of the series and axes added to it, and the view below takes the
    // chart, so nothing here is deleted by hand.
    QChart* chart = new QChart;
    auto* trace = new QLineSeries;
    auto* path = new QLineSeries;
    chart->addSeries(trace);
    chart->addSeries(path);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // A series can be attached to an axis only once both belong to the chart, hence after the
    // addSeries and addAxis calls.
    for (QLineSeries* s : {trace, path}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    QChartView view(chart);
    view.resize(kGraphWidth, kGraphHeight);
    view.show();
    QImage image(view.size(), QImage::Format_RGB32);
    QList<QPointF> ratio_points, path_points;
    for (auto _ : state) {
        ratio_points.clear();
        path_points.clear();
        // The series takes QPointF values, so this conversion is part of the timed cost.
        for (std::size_t t = 0; t < data.ratio.size(); ++t) {
            ratio_points.append(QPointF(double(t), data.ratio[t]));
            path_points.append(QPointF(double(t), data.path[t]));
        }
        // replace() swaps all points in one step, with one change signal instead of one per point.
        trace->replace(ratio_points);
        x->setRange(0.0, double(data.ratio.size()));
        // Dereferencing the results needs a trace that is not empty; the registered sizes are
        // 50,000 and 4,999.
        y->setRange(*std::min_element(data.ratio.begin(), data.ratio.end()),
                    *std::max_element(data.ratio.begin(), data.ratio.end()));
        path->replace(path_points);
        // The qualified call is needed because QGraphicsView declares its own render(), which
        // takes a painter and hides the QWidget one.
        view.QWidget::render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QtCharts_PlotAndDraw)->Arg(50000)->Arg(49999 / 10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin while being constructed; a
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The BENCHMARK lines only register functions before main; their widgets are created in
    // RunSpecifiedBenchmarks, when the application already exists. Qt removes the options it knows
    // from argc and argv first, then the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
