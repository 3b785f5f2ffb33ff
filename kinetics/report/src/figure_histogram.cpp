// kinetics-histogram: the values of the frames fitted (bars) against what the fitted model says a
// frame shows. A frame that stays in state i shows state i's distribution, weighted by
// pi_i A_ii (pi the stationary distribution, A = expm(K dt)); a frame with a jump from i to j shows
// the blurred mix of the two levels, weighted by pi_i A_ij. Each molecule adds its own frames with
// its own offset and width, so the sum is the model's histogram of these very frames.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "figure_canvas.h"
#include "figures.h"
#include "kinetics/count_density.h"
#include "kinetics/frame_density.h"
#include "kinetics/rate_matrix.h"
#include "report_values.h"

namespace kinetics {
namespace {

using namespace figure;

constexpr int kWidth = 1200;
constexpr int kHeight = 680;
constexpr int kGridPoints = 400;  // where a Gaussian model's curves are evaluated

struct Histogram {
    double lo = 0.0, hi = 1.0, bin = 0.02;
    std::vector<double> counts;  // frames per bin
    long frames = 0;             // frames fitted, inside the axis or not
    long outside = 0;            // of those, beyond the axis
    int traces = 0;              // traces that gave frames
    // The 1e-9 lifts a value that lies on a bin edge but divides to just under a whole number, so
    // it goes into the bin above the edge. The result may be negative or past the last bin; the
    // caller has to check it before indexing counts.
    int bin_of(double x) const { return static_cast<int>(std::floor((x - lo) / bin + 1e-9)); }
};

// The model per bin (counts) or on a grid of kGridPoints from lo to hi (Gaussian), in frames per bin.
struct ModelCurves {
    bool per_bin = false;
    std::vector<std::vector<double>> state;  // one curve per state: frames that stay in it
    std::vector<double> jumps;               // frames with a jump
    std::vector<double> sum;
};

// Collects the values of the observed frames, chooses the axis from them, then bins them. The axis
// set here is also the one model_curves evaluates on and draw scales to.
Histogram histogram_of(const Analysis& a, const std::vector<Trace>& fitted) {
    Histogram h;
    std::vector<double> values;
    for (const Trace& t : fitted) {
        const std::size_t before = values.size();
        for (std::size_t f = 0; f < t.fret.size(); ++f)
            if (observed(t, f)) values.push_back(frame_value(t, f));
        h.traces += values.size() > before;
    }
    h.frames = static_cast<long>(values.size());
    const bool counts = a.options.fit.emission == Emission::Counts;
    if (counts) {
        h.lo = 0.0;
        h.hi = 1.0;
        h.bin = 0.025;
    } else {
        // The axis spans 0..1 and nearly all frames; a few wild values do not squash the rest.
        double low = 0.0, high = 1.0;
        if (!values.empty()) {
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            // The index is cut to a whole number: of 1001 values, low comes from sorted[2] and
            // high, on the next line, from sorted[998], so two values at each end can fall beyond
            // the axis.
            low = std::min(low, sorted[static_cast<std::size_t>(0.002 * (sorted.size() - 1))]);
            high = std::max(high, sorted[static_cast<std::size_t>(0.998 * (sorted.size() - 1))]);
        }
        // Rounds outward to tenths and caps the axis at -1..2. A low of -0.13 gives -0.2 and a
        // high of 1.24 gives 1.3, so the 100 bins are 0.015 wide each.
        h.lo = std::max(-1.0, std::floor(low * 10.0) / 10.0);
        h.hi = std::min(2.0, std::ceil(high * 10.0) / 10.0);
        h.bin = (h.hi - h.lo) / 100.0;
    }
    // Rounded, not truncated, because the quotient (40 bins for counts, else 100) may come out
    // just below the whole number.
    h.counts.assign(static_cast<std::size_t>(std::lround((h.hi - h.lo) / h.bin)), 0.0);
    for (double x : values) {
        int b = h.bin_of(x);
        if (counts && x >= 1.0) b = static_cast<int>(h.counts.size()) - 1;  // E = 1 in the last bin
        // Such frames stay in h.frames, so the bars add up to frames minus outside.
        if (b < 0 || b >= static_cast<int>(h.counts.size())) ++h.outside;
        else h.counts[b] += 1.0;
    }
    return h;
}

// Adds up, for each pair i, j, the frames expected at each point: pi_i A_ij times the density of
// the pair. h must come from the same fitted traces, since its axis and bin width set the scale,
// and fitted must be in the order of the fit, since position k selects the molecule's offset and
// width.
ModelCurves model_curves(const Analysis& a, const std::vector<Trace>& fitted, const Histogram& h) {
    const Model& model = a.fit.model;
    const int n = model.num_states();
    const bool counts = a.options.fit.emission == Emission::Counts;
    const bool blur = a.options.fit.blur;
    ModelCurves c;
    c.per_bin = counts;
    const std::size_t points = counts ? h.counts.size() : kGridPoints + 1;
    c.state.assign(n, std::vector<double>(points, 0.0));
    c.jumps.assign(points, 0.0);
    c.sum.assign(points, 0.0);
    if (n == 0) return c;

    SmallMatrix rates = model.rates;
    // One state needs neither matrix call: pi is 1 and step is the 1 x 1 identity, so the whole
    // weight goes to the pair 0, 0.
    SmallVector pi = SmallVector::Ones(n) / n;
    SmallMatrix step = SmallMatrix::Identity(n, n);
    if (n > 1) {
        pi = stationary_distribution(rates);
        step = transition_matrix(rates, a.options.fit.dt);
    }
    // Where frames of the pair i -> j go: the state's own curve, or the jumps'.
    auto add = [&](int i, int j, std::size_t at, double amount) {
        // Without blur a frame belongs to the state it starts in, so its pairs i, j all add to
        // curve i and the jumps curve stays zero.
        if (i == j || !blur) c.state[i][at] += amount;
        else c.jumps[at] += amount;
    };
    // Scratch for one evaluation, pair i, j at i * n + j. The density calls below return the
    // logarithm of a factor shared by the whole table, so each entry has to be multiplied by exp
    // of it.
    std::vector<double> density(n * n);
    if (counts) {
        // Frames with the same photon total share one distribution, so it is worked out once per
        // total: 500 frames of 30 photons take 31 evaluations, one for each possible acceptor
        // count.
        std::map<int, double> frames_of_total;  // photons per frame -> frames
        for (const Trace& t : fitted)
            for (std::size_t f = 0; f < t.photons.size(); ++f)
                if (observed(t, f)) frames_of_total[t.photons[f].total] += 1.0;
        for (const auto& [total, frames] : frames_of_total)
            for (int acceptor = 0; acceptor <= total; ++acceptor) {
                const double log_scale =
                    count_pair_densities({acceptor, total}, n, model.levels.data(), blur, density.data());
                const double scale = std::exp(log_scale);
                const double e = static_cast<double>(acceptor) / total;
                // Must place a value as histogram_of does: 12 acceptor photons of 30 give 0.4 and
                // bin 16, and E = 1, which would be bin 40, goes into the last bin, 39.
                const int b = std::min(h.bin_of(e), static_cast<int>(points) - 1);
                if (b < 0) continue;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) add(i, j, b, frames * pi[i] * step(i, j) * density[i * n + j] * scale);
            }
    } else {
        for (std::size_t k = 0; k < fitted.size(); ++k) {
            double frames = 0.0;
            for (std::size_t f = 0; f < fitted[k].fret.size(); ++f) frames += observed(fitted[k], f);
            if (frames == 0.0) continue;
            const Model seen = molecule_model(model, static_cast<int>(k));
            const FrameModel frame{n, seen.levels.data(), seen.sigma, blur};
            for (std::size_t p = 0; p < points; ++p) {
                const double x = h.lo + (h.hi - h.lo) * static_cast<double>(p) / kGridPoints;
                const double scale = std::exp(frame_densities(x, frame, density.data()));
                // h.bin turns a density per unit of FRET into frames per bin, the unit of the
                // bars: 1000 frames at a density of 5 with bins of 0.01 make 50.
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        add(i, j, p, frames * h.bin * pi[i] * step(i, j) * density[i * n + j] * scale);
            }
        }
    }
    for (std::size_t p = 0; p < points; ++p) {
        c.sum[p] = c.jumps[p];
        for (int i = 0; i < n; ++i) c.sum[p] += c.state[i][p];
    }
    return c;
}

void draw(cairo_t* cr, const Analysis& a, const Histogram& h, const ModelCurves& c) {
    const Model& model = a.fit.model;
    const int n = model.num_states();
    const bool counts = a.options.fit.emission == Emission::Counts;
    const Box box{110, 100, 830, 580};
    set_colour(cr, kInk);
    fitted_text(cr, 20, 26, counts ? "Efficiencies of the frames fitted, with the fitted model"
                                   : "FRET values of the frames fitted, with the fitted model",
                kWidth - 40, 22, true);

    // Starts at 1 so that the axis keeps a height when there are no frames. The state and jump
    // curves need no check, as the sum is nowhere below them.
    double top = 1.0;
    for (double v : h.counts) top = std::max(top, v);
    for (double v : c.sum) top = std::max(top, v);
    const double y_step = tick_step(top * 1.05, 5);
    const double y_top = std::ceil(top * 1.05 / y_step) * y_step;
    auto x_of = [&](double x) { return box.left + box.width() * (x - h.lo) / (h.hi - h.lo); };
    auto y_of = [&](double v) { return box.bottom - box.height() * v / y_top; };

    x_axis(cr, box, h.lo, h.hi, tick_step(h.hi - h.lo, 8), counts ? "acceptor photons / all photons of a frame" : "FRET",
           false);
    y_axis(cr, box, 0.0, y_top, y_step, "frames per bin of " + format("%g", h.bin));

    // the data: grey bars
    cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
    for (std::size_t b = 0; b < h.counts.size(); ++b) {
        if (h.counts[b] <= 0.0) continue;
        const double x0 = x_of(h.lo + h.bin * static_cast<double>(b));
        cairo_rectangle(cr, x0, y_of(h.counts[b]), x_of(h.lo + h.bin * (b + 1.0)) - x0, y_of(0.0) - y_of(h.counts[b]));
    }
    cairo_fill(cr);

    cairo_save(cr);
    // The clip holds the strokes inside the plot; it has to be undone by cairo_restore before the
    // box and the key, which lie on or outside its edge.
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    auto curve = [&](const std::vector<double>& v) {
        for (std::size_t p = 0; p < v.size(); ++p) {
            // Has to mirror how model_curves placed its points: a count model's value sits at the
            // middle of its bin (bin 3 at 0.0875), a Gaussian one on the grid of kGridPoints
            // steps.
            const double x = c.per_bin ? h.lo + h.bin * (p + 0.5) : h.lo + (h.hi - h.lo) * p / kGridPoints;
            if (p == 0) cairo_move_to(cr, x_of(x), y_of(v[p]));
            else cairo_line_to(cr, x_of(x), y_of(v[p]));
        }
        cairo_stroke(cr);
    };
    cairo_set_line_width(cr, 2.5);
    for (int i = 0; i < n; ++i) {
        set_colour(cr, state_colour(i));
        curve(c.state[i]);
    }
    // Otherwise add put nothing into c.jumps, and the curve and its key entry would show a flat
    // zero.
    const bool jumps = a.options.fit.blur && n > 1;
    if (jumps) {
        set_colour(cr, kMuted);
        dashed(cr, true);
        curve(c.jumps);
        dashed(cr, false);
    }
    set_colour(cr, kInk);
    cairo_set_line_width(cr, 2.0);
    curve(c.sum);
    cairo_restore(cr);
    frame_box(cr, box);

    // the key, right of the plot
    const double kx = box.right + 30, room = kWidth - 20 - kx - 50;
    double y = box.top + 10;
    auto key = [&](Colour colour, int style, const std::string& words) {  // style: 0 line, 1 dashed, 2 bar
        set_colour(cr, colour);
        if (style == 2) {
            cairo_rectangle(cr, kx, y - 8, 40, 16);
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 3.0);
            dashed(cr, style == 1);
            cairo_move_to(cr, kx, y);
            cairo_line_to(cr, kx + 40, y);
            cairo_stroke(cr);
            dashed(cr, false);
        }
        set_colour(cr, kInk);
        // Moves y down by what fitted_text returns, so words that take more height push the later
        // entries down; the order of the calls is the order of the rows.
        y += fitted_text(cr, kx + 50, y, words, room, 16) + 8;
    };
    key({0.78, 0.78, 0.78}, 2,
        std::to_string(h.frames) + " frames fitted, of " + std::to_string(h.traces) + " traces");
    const SmallVector pi = n > 1 ? stationary_distribution(SmallMatrix(model.rates)) : SmallVector::Ones(1);
    for (int i = 0; i < n; ++i)
        key(state_colour(i), 0,
            "state " + std::to_string(i + 1) + ": E = " + format("%.3f", model.levels[i]) + ", " +
                format("%.0f", 100.0 * pi[i]) + " % of the time");
    if (jumps) key(kMuted, 1, "frames with a jump (between two levels)");
    key(kInk, 0, "sum: the fitted model");
    y += 10;
    set_colour(cr, kMuted);
    std::string note;
    if (counts) note = "each frame's photons binomial about the state's efficiency; frames weighted as the model's "
                       "stationary occupancy and jumps per frame";
    else if (model.per_molecule()) note = "each molecule's own FRET offset and noise width applied to the model; "
                                          "the data are the values as read";
    else note = "one set of levels and one noise width for every molecule";
    // The font is set before wrapping because wrap_lines measures with the font in force. The list
    // the lambda returns lives until the loop ends.
    for (const std::string& line : [&] {
             set_font(cr, 15);
             return wrap_lines(cr, note, room + 40);
         }()) {
        text(cr, kx, y, line);
        y += 20;
    }
    if (h.outside > 0) {
        y += 6;
        y += fitted_text(cr, kx, y, std::to_string(h.outside) + " frames beyond the axis (not shown)", room + 40, 15);
    }
    if (h.frames == 0) {
        set_colour(cr, kInk);
        fitted_text(cr, box.left + box.width() / 2, box.top + box.height() / 2, "no frame of the traces fitted was given",
                    box.width() - 20, 18, false, 0.5);
    }
}

}  // namespace

FigureFiles histogram_figure(const Analysis& a, const std::vector<Trace>& fitted) {
    const Histogram h = histogram_of(a, fitted);
    const ModelCurves c = model_curves(a, fitted, h);
    return render("kinetics-histogram", kWidth, kHeight, [&](cairo_t* cr) { draw(cr, a, h, c); });
}

}  // namespace kinetics
