// kinetics-dwells: per FRET level, the histogram of the dwells along the most likely path and
// their survival, against the survival the fitted model predicts for the level and the model-free
// fits of 1, 2 and 3 exponentials. Dwells are whole frames (L dt), so a curve S(t) predicts
// P(L >= m) = S((m - 1) dt): histogram bins hold S((m1 - 1) dt) - S(m2 dt) of the dwells. A level
// without dwells has no panels and is named; a curve that misses the long dwells says so.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "figure_canvas.h"
#include "figures.h"
#include "kinetics/level_dwells.h"
#include "report_values.h"

namespace kinetics {
namespace {

using namespace figure;

constexpr int kWidth = 1500;
constexpr int kColumns = 3;      // levels side by side
constexpr int kHeader = 130;     // title, key, levels not drawn
constexpr int kBandHeight = 720; // one row of levels: histogram, survival, notes

// The levels' dwells as the analysis has them, or (an analysis without them) one per state.
std::vector<LevelDwells> levels_of(const Analysis& a) {
    if (!a.level_dwells.empty()) return a.level_dwells;
    std::vector<LevelDwells> out;
    const Model& m = a.fit.model;
    for (int i = 0; i < m.num_states(); ++i) {
        LevelDwells l;
        l.level = m.levels[i];
        l.states = {i};
        // A state without an entry keeps no dwells, and dwell_figure then names it as not drawn.
        if (i < static_cast<int>(a.dwells.per_state.size())) l.dwells = a.dwells.per_state[i];
        l.predicted = level_survival(m, {i});
        if (!l.dwells.empty() && a.options.fit.dt > 0.0) {
            l.fits = fit_exponentials(l.dwells, a.options.fit.dt);
            // fits[c] is read as the fit of c + 1 exponentials, and chosen_components is that
            // count, with 0 for none. BICs of 120, 100 and 105 choose 2; on a tie the fit with
            // fewer exponentials stays.
            for (std::size_t c = 0; c < l.fits.size(); ++c)
                if (l.chosen_components == 0 || l.fits[c].bic < l.fits[l.chosen_components - 1].bic)
                    l.chosen_components = static_cast<int>(c) + 1;
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::string states_text(const LevelDwells& l) {
    std::string s;
    // States are numbered from 1 for readers: {0, 2} reads "states 1,3".
    for (int i : l.states) s += (s.empty() ? "" : ",") + std::to_string(i + 1);
    return (l.states.size() == 1 ? "state " : "states ") + s;
}

// Words when the curve misses the long dwells: at the 99th, else the 90th percentile of the dwells,
// the dwells as long or longer against the count the curve predicts, told apart by more than a
// factor 2 and three Poisson widths. Empty when it follows them.
std::string tail_miss(const std::vector<double>& sorted, const ExponentialMixture& m, double dt) {
    if (m.rates.empty()) return {};
    const double count = static_cast<double>(sorted.size());
    for (double q : {0.99, 0.9}) {
        // At least two dwells must lie beyond the percentile, so the 99th needs about 200 dwells
        // and the 90th about 20.
        if (count * (1.0 - q) < 2.0) continue;
        const double at = sorted[static_cast<std::size_t>(q * (count - 1))];
        // sorted must be ascending. The small margin counts every dwell equal to at, even if
        // rounding made some of them slightly shorter.
        const double seen = static_cast<double>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), at - 1e-9 * dt));
        // One frame is taken off because dwells of 10 frames or more are predicted by S(9 dt), not
        // S(10 dt).
        const double expected = count * mixture_survival(m, std::max(0.0, at - dt));
        // With fewer than five dwells both seen and expected, the difference says too little.
        if (std::max(seen, expected) < 5.0) continue;
        // Both tests must fail the curve. Against 4 expected, 9 seen is more than double but only
        // 5 away, within 3·√4 = 6, and passes; 11 seen is reported. The floor of 1 under the root
        // asks for a difference above 3 even when almost nothing is expected.
        if ((seen > 2.0 * expected || seen < 0.5 * expected) &&
            std::abs(seen - expected) > 3.0 * std::sqrt(std::max(expected, 1.0)))
            return std::to_string(static_cast<long>(seen)) + " dwells ≥ " + format("%.3g", at) + " s, it predicts " +
                   format("%.1f", expected);
    }
    return {};
}

std::string level_name(const LevelDwells& l) { return "E = " + format("%.3f", l.level) + " (" + states_text(l) + ")"; }

// Where the model's prediction or the best fit misses the level's long dwells, in words.
std::vector<std::string> tail_notes(const LevelDwells& l, double dt) {
    // A sorted copy, since tail_miss finds its percentile by index and counts by binary search.
    std::vector<double> sorted = l.dwells;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> notes;
    if (const std::string miss = tail_miss(sorted, l.predicted, dt); !miss.empty())
        notes.push_back("the model's prediction misses the long dwells: " + miss);
    if (l.chosen_components > 0)
        if (const std::string miss = tail_miss(sorted, l.fits[l.chosen_components - 1], dt); !miss.empty())
            notes.push_back("the best fit misses the long dwells: " + miss);
    return notes;
}

struct Style {
    Colour colour;
    int dash;  // 0 solid, 1 dashed, 2 dotted, 3 dash-dot
    double width;
};

// Sets colour, width and dash together, so nothing of the style before it carries over.
void set_style(cairo_t* cr, const Style& s) {
    set_colour(cr, s.colour);
    cairo_set_line_width(cr, s.width);
    const double dash[] = {9.0, 6.0}, dot[] = {2.0, 4.0}, dash_dot[] = {10.0, 4.0, 2.0, 4.0};
    if (s.dash == 1) cairo_set_dash(cr, dash, 2, 0.0);
    else if (s.dash == 2) cairo_set_dash(cr, dot, 2, 0.0);
    else if (s.dash == 3) cairo_set_dash(cr, dash_dot, 4, 0.0);
    else cairo_set_dash(cr, nullptr, 0, 0.0);
}

// Dashed (1) is left out here because the model's prediction is drawn with it.
Style fit_style(int components, bool chosen) {
    return {kInk, components == 1 ? 0 : components == 2 ? 2 : 3, chosen ? 2.6 : 1.3};
}

// Draws one level: the histogram with its curves, the survival below it, then the notes. The level
// must have at least one dwell, as the time axis is read from the sorted dwells; dwell_figure
// passes only such levels. index picks the colour.
void draw_level(cairo_t* cr, const Analysis& a, const LevelDwells& l, int index, const Box& hist, const Box& surv) {
    const double dt = a.options.fit.dt > 0.0 ? a.options.fit.dt : 1.0;
    std::vector<double> sorted = l.dwells;
    std::sort(sorted.begin(), sorted.end());
    const double count = static_cast<double>(sorted.size());
    const Colour colour = state_colour(index);

    fitted_text(cr, hist.left - 70, hist.top - 40,
                "E = " + format("%.3f", l.level) + " (" + states_text(l) + "): " + std::to_string(sorted.size()) +
                    " dwells",
                hist.width() + 60, 19, true);

    // The time axis ends where nearly all dwells have ended.
    double t_end = sorted[static_cast<std::size_t>(0.995 * (count - 1))];
    // At least three frames, so a level of one-frame dwells still gets a usable axis.
    t_end = std::max(t_end, 3.0 * dt);
    const double step = tick_step(t_end, 4);
    // Rounded up to a whole step, which puts the last tick on the edge of the box.
    t_end = std::ceil(t_end / step) * step;
    const int frames_end = static_cast<int>(std::ceil(t_end / dt));
    // Bins are whole frames wide, at most 30 of them. With dt 0.1 and an end at 7.3 s, the step is
    // 2 and the axis ends at 8 s: 80 frames, 3 per bin, 27 bins.
    const int per_bin = std::max(1, static_cast<int>(std::ceil(frames_end / 30.0)));  // frames per bin
    const int bins = (frames_end + per_bin - 1) / per_bin;

    // histogram: bin b holds dwells of 1 + b per_bin .. (b + 1) per_bin frames
    std::vector<double> counts(bins, 0.0);
    for (double d : sorted) {
        // Rounded, not truncated, as d / dt can come out just below the whole number of frames and
        // would land a bin too low.
        const int frames = std::max(1, static_cast<int>(std::lround(d / dt)));
        const int b = (frames - 1) / per_bin;
        // Dwells past the axis get no bar but still belong to count, so the curves are scaled to
        // all dwells of the level.
        if (b < bins) counts[b] += 1.0;
    }
    auto expected = [&](const ExponentialMixture& m, int b) {
        // With 3 frames per bin, bin 1 holds dwells of 4 to 6 frames, and count · (S(3 dt) - S(6
        // dt)) of them are expected.
        const int m1 = 1 + b * per_bin, m2 = (b + 1) * per_bin;
        return count * (mixture_survival(m, (m1 - 1) * dt) - mixture_survival(m, m2 * dt));
    };
    // Starting at 1 keeps the axis above zero height. Bars and all curves are scanned, so none is
    // cut off at the top.
    double top = 1.0;  // the highest bar or curve
    for (int b = 0; b < bins; ++b) {
        top = std::max(top, counts[b]);
        if (!l.predicted.rates.empty()) top = std::max(top, expected(l.predicted, b));
        for (const ExponentialMixture& fit : l.fits) top = std::max(top, expected(fit, b));
    }
    const double y_step = tick_step(top * 1.1, 4);
    // A tenth of headroom, then up to a whole step: a highest value of 42 gives 46.2, a step of 20
    // and an axis to 60.
    const double y_top = std::ceil(top * 1.1 / y_step) * y_step;
    auto hx = [&](double t) { return hist.left + hist.width() * t / t_end; };
    auto hy = [&](double v) { return hist.bottom - hist.height() * std::min(v, y_top) / y_top; };
    x_axis(cr, hist, 0.0, t_end, step, "dwell time (s)", false);
    y_axis(cr, hist, 0.0, y_top, y_step, "dwells per bin", false);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, 0.45);
    for (int b = 0; b < bins; ++b) {
        if (counts[b] <= 0.0) continue;
        // Edges lie half a frame out, so the bar for 4 to 6 frames runs from 3.5 dt to 6.5 dt with
        // the whole-frame dwells inside it.
        const double x0 = hx((b * per_bin + 0.5) * dt), x1 = hx(std::min(t_end, ((b + 1) * per_bin + 0.5) * dt));
        cairo_rectangle(cr, x0, hy(counts[b]), x1 - x0, hy(0.0) - hy(counts[b]));
    }
    cairo_fill(cr);
    cairo_save(cr);
    cairo_rectangle(cr, hist.left, hist.top, hist.width(), hist.height());
    // Curves are clipped to the box. The restore after them lifts the clip; without it the frame
    // and everything outside the box would be cut.
    cairo_clip(cr);
    auto hist_curve = [&](const ExponentialMixture& m, const Style& s) {
        if (m.rates.empty()) return;
        set_style(cr, s);
        for (int b = 0; b < bins; ++b) {
            // The point sits in the middle of the bar: 5 dt for the bin of 4 to 6 frames.
            const double x = hx(((b + 0.5) * per_bin + 0.5) * dt), y = hy(expected(m, b));
            if (b == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
    };
    for (std::size_t c = 0; c < l.fits.size(); ++c)
        hist_curve(l.fits[c], fit_style(static_cast<int>(c) + 1, static_cast<int>(c) + 1 == l.chosen_components));
    // Drawn last, so the prediction lies over the fits.
    hist_curve(l.predicted, {colour, 1, 3.0});
    cairo_restore(cr);
    set_style(cr, {kInk, 0, 1.0});
    frame_box(cr, hist);

    // survival on a log scale down to the decade below one dwell (never below 10^-4)
    const int lowest = std::max(-4, static_cast<int>(std::floor(std::log10(1.0 / count))));
    // lowest is negative, so the division turns 1 into the top edge and 10^lowest into the bottom
    // one. With 250 dwells lowest is -3 and a fraction of 0.1 lies a third of the way down. The
    // 1e-12 keeps the logarithm finite at zero.
    auto sy = [&](double f) { return surv.top + surv.height() * std::log10(std::max(f, 1e-12)) / lowest; };
    auto sxs = [&](double t) { return surv.left + surv.width() * t / t_end; };
    x_axis(cr, surv, 0.0, t_end, step, "dwell time t (s)");
    // x_axis leaves the font of its title behind, and decade_grid draws its labels with the
    // current one.
    set_font(cr, 16);
    decade_grid(cr, surv, lowest, sy);
    set_font(cr, 17);
    y_label(cr, surv.left - 70, surv.top + surv.height() / 2, "fraction longer than t");
    cairo_save(cr);
    cairo_rectangle(cr, surv.left, surv.top, surv.width(), surv.height());
    cairo_clip(cr);
    auto surv_curve = [&](const ExponentialMixture& m, const Style& s) {
        if (m.rates.empty()) return;
        set_style(cr, s);
        const double floor = std::pow(10.0, lowest);
        cairo_move_to(cr, sxs(0.0), sy(mixture_survival(m, 0.0)));
        for (int k = 1; k <= 200; ++k) {
            const double t = t_end * k / 200.0, f = mixture_survival(m, t);
            // The curve ends once it reaches the lowest decade; written this way, the test also
            // stops at NaN.
            if (!(f > floor)) break;
            cairo_line_to(cr, sxs(t), sy(f));
        }
        cairo_stroke(cr);
    };
    for (std::size_t c = 0; c < l.fits.size(); ++c)
        surv_curve(l.fits[c], fit_style(static_cast<int>(c) + 1, static_cast<int>(c) + 1 == l.chosen_components));
    surv_curve(l.predicted, {colour, 1, 3.0});
    set_style(cr, {colour, 0, 2.5});
    double fraction = 1.0;
    cairo_move_to(cr, sxs(0.0), sy(1.0));
    for (const SurvivalStep& s : survival_steps(sorted)) {
        // Across at the old fraction up to the step's time, then straight down to the new one.
        cairo_line_to(cr, sxs(s.time), sy(fraction));
        // Zero has no place on a log scale, so the line ends level at the last step instead of
        // dropping.
        if (s.fraction <= 0.0) break;
        cairo_line_to(cr, sxs(s.time), sy(s.fraction));
        fraction = s.fraction;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    set_style(cr, {kInk, 0, 1.0});
    frame_box(cr, surv);

    // notes: the rates of the chosen fit, and where a curve misses the long dwells
    double y = surv.bottom + 74;
    const double room = surv.width() + 60;
    auto note = [&](const std::string& words, bool warn) {
        set_colour(cr, warn ? Colour{0.70, 0.10, 0.10} : kInk);
        // y moves on by the height the text took, so a note that wraps pushes the next one down.
        y += fitted_text(cr, surv.left - 60, y, words, room, 15) + 2;
    };
    if (l.chosen_components > 0) {
        const ExponentialMixture& best = l.fits[l.chosen_components - 1];
        std::string rates;
        // Shares are given only when there is more than one exponential, as a single one has
        // nothing to be compared with.
        for (std::size_t c = 0; c < best.rates.size(); ++c)
            rates += (c ? ", " : "") + format("%.3g", best.rates[c]) + " s⁻¹" +
                     (best.rates.size() > 1 ? " (" + format("%.0f", 100.0 * best.weights[c]) + " %)" : "");
        note("best fit (BIC): " + std::to_string(l.chosen_components) +
                 (l.chosen_components == 1 ? " exponential, " : " exponentials, ") + rates,
             false);
    }
    for (const std::string& miss : tail_notes(l, dt)) note(miss, true);
}

void draw_key(cairo_t* cr, double x, double y, const Colour& level_colour) {
    struct Entry {
        Style style;
        const char* words;
    };
    const Entry entries[] = {{{level_colour, 1, 3.0}, "predicted by the fitted model"},
                             {fit_style(1, false), "fit of 1 exponential"},
                             {fit_style(2, false), "of 2"},
                             {fit_style(3, false), "of 3 (the fit with the lowest BIC drawn thicker)"}};
    set_font(cr, 16);
    // One row from left to right: each entry takes a 40 px sample line, a gap of 8, its words as
    // measured, and 30 px before the next.
    for (const Entry& e : entries) {
        set_style(cr, e.style);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 40, y);
        cairo_stroke(cr);
        set_style(cr, {kInk, 0, 1.0});
        text(cr, x + 48, y, e.words);
        x += 48 + text_width(cr, e.words) + 30;
    }
}

}  // namespace

FigureFiles dwell_figure(const Analysis& a) {
    const std::vector<LevelDwells> levels = levels_of(a);
    std::vector<int> drawn, empty;
    // Both lists hold indices into levels. A level keeps its own index and so its colour, even
    // when one before it is left out.
    for (std::size_t l = 0; l < levels.size(); ++l) (levels[l].dwells.empty() ? empty : drawn).push_back(static_cast<int>(l));
    // One or two levels share the full width in wider columns. The lower bound of 1 avoids
    // dividing by zero when nothing is drawn.
    const int columns = std::clamp(static_cast<int>(drawn.size()), 1, kColumns);
    // Rounded up: four levels need two bands, and the canvas is 130 + 2 · 720 = 1570 high.
    const int bands = std::max(1, (static_cast<int>(drawn.size()) + kColumns - 1) / kColumns);
    const int height = kHeader + bands * kBandHeight;
    // Collected outside the drawing function, because render calls that twice and each note would
    // be added twice.
    std::vector<std::string> notes;
    for (int l : empty) notes.push_back(level_name(levels[l]) + ": no dwells along the most likely path, not drawn");
    for (int l : drawn)
        for (const std::string& miss : tail_notes(levels[l], a.options.fit.dt > 0.0 ? a.options.fit.dt : 1.0))
            notes.push_back(level_name(levels[l]) + ": " + miss);
    FigureFiles files = render("kinetics-dwells", kWidth, height, [&](cairo_t* cr) {
        set_colour(cr, kInk);
        fitted_text(cr, 20, 26, "Dwell times at each FRET level along the most likely path", kWidth - 40, 22, true);
        set_colour(cr, kMuted);
        fitted_text(cr, 20, 56,
                    "dwells cut by a trace's start or end, or by frames not used, are left out; dt " +
                        format("%g", a.options.fit.dt) + " s",
                    kWidth - 40, 16);
        draw_key(cr, 30, 86, kMuted);
        if (!empty.empty()) {
            std::string names;
            for (int l : empty)
                names += (names.empty() ? "" : "; ") + level_name(levels[l]);
            set_colour(cr, {0.70, 0.10, 0.10});
            fitted_text(cr, 20, 114, "Not drawn, no dwells along the most likely path: " + names, kWidth - 40, 16);
        }
        const double column_width = (kWidth - 40.0) / columns;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            // Dividing by kColumns agrees with columns, which is smaller only when all levels fit
            // in the first band.
            const int band = static_cast<int>(k) / kColumns, column = static_cast<int>(k) % kColumns;
            // The 110 px on the left hold the tick labels and the axis title; the notes start in
            // that margin too.
            const double left = 20 + column * column_width + 110, right = 20 + (column + 1) * column_width - 40;
            // Within a band the histogram takes 70 to 280 and the survival 370 to 580. That leaves
            // 140 px, and the notes begin 74 px below the survival box, under its axis title.
            const double top = kHeader + band * kBandHeight + 70;
            draw_level(cr, a, levels[drawn[k]], drawn[k], {left, top, right, top + 210},
                       {left, top + 300, right, top + 510});
        }
        // The figure is still made when no level has dwells, with a line saying so in place of the
        // panels.
        if (drawn.empty()) {
            set_colour(cr, kInk);
            fitted_text(cr, kWidth / 2.0, kHeader + 200, "no level has dwells along the most likely path", kWidth - 40,
                        20, false, 0.5);
        }
    });
    // render fills in only the name and the two images, so the notes are added afterwards.
    files.notes = std::move(notes);
    return files;
}

}  // namespace kinetics
