// kinetics.png (and kinetics.svg): left, the dwell-time survival of every state along the most
// likely path (steps) with exp(-k t) for the fitted exit rate k (dashed), on a log scale where an
// exponential is a straight line; right, when the number of states was chosen, the BIC of every
// count tried and what the choice rests on. When states share FRET levels, a second row shows the
// survival of the dwells at each level with the sum of exponentials the fitted scheme predicts
// (dashed) and the model-free fit (dotted). A state without dwells is named, not drawn.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "figure_canvas.h"
#include "figures.h"
#include "kinetics/report.h"
#include "report_values.h"

namespace kinetics {
namespace {

using namespace report_detail;
using namespace figure;

constexpr int kWidth = 1500;
constexpr int kHeight = 640;
constexpr int kLevelRowHeight = 560;  // added below when states share levels

// The time axis ends where nearly all dwells have ended, so one long outlier does not squash
// the curves into the left edge.
double time_axis_end(const Analysis& a) {
    std::vector<double> all;
    for (const auto& dwells : a.dwells.per_state) all.insert(all.end(), dwells.begin(), dwells.end());
    double end = 0.0;
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        end = all[static_cast<std::size_t>(0.995 * static_cast<double>(all.size() - 1))];
    } else {
        double slowest = 0.0;  // no dwells: show the predicted curves down to e^-5
        for (int i = 0; i < a.fit.model.num_states(); ++i) {
            const double k = exit_rate(a.fit.model, i);
            if (k > 0.0) slowest = slowest == 0.0 ? k : std::min(slowest, k);
        }
        end = slowest > 0.0 ? 5.0 / slowest : 0.0;
    }
    if (!(end > 0.0)) end = std::max(a.options.fit.dt, 1.0);
    const double step = tick_step(end, 5);
    return std::ceil(end / step) * step;
}

// The grid, the ticks, the axis labels and the title of a survival panel: the fraction of dwells
// longer than t, on a log scale down to 10^lowest_decade, against t from 0 to t_end.
void draw_survival_axes(cairo_t* cr, const Box& box, double t_end, double step, int lowest_decade,
                        const char* x_label, const char* title) {
    auto x_of = [&](double t) { return box.left + box.width() * t / t_end; };
    auto y_of = [&](double f) { return box.top + box.height() * (std::log10(f) / lowest_decade); };
    set_font(cr, 17);
    cairo_set_line_width(cr, 1.0);
    for (double t = 0.0; t <= t_end * (1 + 1e-9); t += step) {
        set_colour(cr, kGrid);
        cairo_move_to(cr, x_of(t), box.top);
        cairo_line_to(cr, x_of(t), box.bottom);
        cairo_stroke(cr);
        set_colour(cr, kInk);
        text(cr, x_of(t), box.bottom + 18, tick_label(t, step), 0.5);
    }
    decade_grid(cr, box, lowest_decade, y_of);
    set_font(cr, 19);
    text(cr, box.left + box.width() / 2, box.bottom + 50, x_label, 0.5);
    y_label(cr, box.left - 78, box.top + box.height() / 2, "fraction of dwells longer than t");
    fitted_text(cr, box.left, box.top - 34, title, box.width(), 22, true);
}

void draw_survival(cairo_t* cr, const Analysis& a, const Box& box) {
    const Model& m = a.fit.model;
    const int n = m.num_states();
    std::size_t most = 1;
    for (const auto& dwells : a.dwells.per_state) most = std::max(most, dwells.size());
    // The y axis reaches the decade below one dwell in the largest set (never below 10^-4).
    const int lowest_decade = std::max(-4, static_cast<int>(std::floor(std::log10(1.0 / static_cast<double>(most)))));
    const double t_end = time_axis_end(a);
    auto x_of = [&](double t) { return box.left + box.width() * t / t_end; };
    auto y_of = [&](double f) { return box.top + box.height() * (std::log10(f) / lowest_decade); };

    draw_survival_axes(cr, box, t_end, tick_step(t_end, 5), lowest_decade, "dwell time t (s)",
                       "Dwell times along the most likely path");

    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    const double floor_fraction = std::pow(10.0, lowest_decade);
    auto dwell_count = [&](int i) {
        return static_cast<int>(a.dwells.per_state.size()) > i ? a.dwells.per_state[i].size() : std::size_t{0};
    };
    for (int i = 0; i < n; ++i) {
        if (dwell_count(i) == 0) continue;  // named in the legend, not drawn: there is nothing to compare
        set_colour(cr, state_colour(i));
        // the fitted rates' prediction, dashed
        const double k = exit_rate(m, i);
        const double dashes[] = {9.0, 6.0};
        cairo_set_dash(cr, dashes, 2, 0.0);
        cairo_set_line_width(cr, 2.5);
        const double t_floor = k > 0.0 ? -std::log(floor_fraction) / k : t_end;
        const double t_stop = std::min(t_end, t_floor);
        cairo_move_to(cr, x_of(0.0), y_of(1.0));
        cairo_line_to(cr, x_of(t_stop), y_of(std::exp(-k * t_stop)));
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        // the path's dwells, as steps
        if (static_cast<int>(a.dwells.per_state.size()) <= i) continue;
        const auto steps = survival_steps(a.dwells.per_state[i]);
        if (steps.empty()) continue;
        cairo_set_line_width(cr, 2.5);
        double fraction = 1.0;
        cairo_move_to(cr, x_of(0.0), y_of(1.0));
        for (const SurvivalStep& s : steps) {
            cairo_line_to(cr, x_of(s.time), y_of(fraction));
            if (s.fraction <= 0.0) break;  // log scale: the last step drops off the axis
            cairo_line_to(cr, x_of(s.time), y_of(s.fraction));
            fraction = s.fraction;
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    frame_box(cr, box);

    // legend, top right inside the box
    set_font(cr, 17);
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        const std::size_t count = dwell_count(i);
        lines.push_back("state " + std::to_string(i + 1) + "   E = " + format("%.3f", m.levels[i]) + "   k = " +
                        format("%#.3g", exit_rate(m, i)) + " s⁻¹   " +
                        (count == 0 ? std::string("no dwells: not drawn") : std::to_string(count) + " dwells"));
    }
    lines.push_back("along the most likely path");
    lines.push_back("exp(−k t), k: fitted exit rate");
    double widest = 0.0;
    for (const auto& s : lines) widest = std::max(widest, text_width(cr, s));
    const double row = 26.0;
    const double swatch = 40.0;
    const double legend_w = std::min(swatch + 12 + widest + 20, box.width() - 20);
    const double legend_h = row * static_cast<double>(lines.size()) + 14;
    const double lx = box.right - legend_w - 10;
    const double ly = box.top + 10;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    cairo_rectangle(cr, lx, ly, legend_w, legend_h);
    cairo_fill_preserve(cr);
    set_colour(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const double y = ly + 7 + row * (static_cast<double>(r) + 0.5);
        const bool state_row = static_cast<int>(r) < n && dwell_count(static_cast<int>(r)) > 0;
        const bool dashed = static_cast<int>(r) == n + 1;
        set_colour(cr, state_row || static_cast<int>(r) >= n ? (state_row ? state_colour(static_cast<int>(r)) : kInk) : kGrid);
        cairo_set_line_width(cr, state_row ? 5.0 : 2.5);
        if (dashed) {
            const double dashes[] = {9.0, 6.0};
            cairo_set_dash(cr, dashes, 2, 0.0);
        }
        cairo_move_to(cr, lx + 10, y);
        cairo_line_to(cr, lx + 10 + swatch, y);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        set_colour(cr, kInk);
        fitted_text(cr, lx + swatch + 22, y, lines[r], legend_w - swatch - 32, 17);
    }
}

// Right panel, when N was chosen: BIC - lowest BIC against N, on log10(1 + dBIC) so that both a difference of
// thousands (too few states) and one of tens (one state too many) can be read.
void draw_bic(cairo_t* cr, const Analysis& a, const Box& box) {
    fitted_text(cr, box.left - 60, box.top - 34, "Number of states", kWidth - 20 - (box.left - 60), 22, true);
    const auto& rows = a.state_counts;  // two or more: the caller draws no panel for a given N
    double lowest = rows.front().bic;
    double highest = rows.front().bic;
    for (const auto& r : rows) {
        lowest = std::min(lowest, r.bic);
        highest = std::max(highest, r.bic);
    }
    const int top_decade = std::max(1, static_cast<int>(std::ceil(std::log10(1.0 + highest - lowest))));
    const int first = rows.front().num_states;
    const int last = rows.back().num_states;
    auto x_of = [&](int n) {
        return first == last ? box.left + box.width() / 2
                             : box.left + box.width() * (0.1 + 0.8 * (n - first) / static_cast<double>(last - first));
    };
    auto y_of = [&](double d) { return box.bottom - box.height() * std::log10(1.0 + d) / top_decade; };

    set_font(cr, 17);
    cairo_set_line_width(cr, 1.0);
    for (int d = -1; d <= top_decade; ++d) {
        const double value = d < 0 ? 0.0 : std::pow(10.0, d);
        const double y = y_of(value);
        set_colour(cr, kGrid);
        cairo_move_to(cr, box.left, y);
        cairo_line_to(cr, box.right, y);
        cairo_stroke(cr);
        set_colour(cr, kInk);
        text(cr, box.left - 8, y, d < 0 ? "0" : power_of_ten(d), 1.0);
    }
    for (const auto& r : rows) {
        set_colour(cr, kInk);
        text(cr, x_of(r.num_states), box.bottom + 18, std::to_string(r.num_states), 0.5);
    }
    set_font(cr, 19);
    text(cr, box.left + box.width() / 2, box.bottom + 50, "states N", 0.5);
    y_label(cr, box.left - 62, box.top + box.height() / 2, "BIC − lowest BIC");

    set_colour(cr, {0.45, 0.45, 0.45});
    cairo_set_line_width(cr, 2.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const double x = x_of(rows[k].num_states), y = y_of(rows[k].bic - lowest);
        if (k == 0) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    for (const auto& r : rows) {
        const double x = x_of(r.num_states), y = y_of(r.bic - lowest);
        const bool chosen = r.num_states == a.chosen_states;
        cairo_new_path(cr);
        if (r.rate_at_bound && !chosen) {  // a cross: passed over, a rate at 1/dt
            set_colour(cr, {0.45, 0.45, 0.45});
            cairo_set_line_width(cr, 2.5);
            cairo_move_to(cr, x - 7, y - 7);
            cairo_line_to(cr, x + 7, y + 7);
            cairo_move_to(cr, x - 7, y + 7);
            cairo_line_to(cr, x + 7, y - 7);
            cairo_stroke(cr);
            continue;
        }
        cairo_arc(cr, x, y, chosen ? 9.0 : 6.0, 0, 2 * M_PI);
        set_colour(cr, chosen ? Colour{0.80, 0.10, 0.10} : kInk);
        if (r.converged) cairo_fill(cr);  // an open circle marks a fit that did not converge
        else {
            cairo_set_line_width(cr, 2.0);
            cairo_stroke(cr);
        }
        if (chosen) {
            set_font(cr, 17, true);
            text(cr, x, y + (y > box.bottom - 40 ? -24 : 24), "chosen", 0.5);
        }
    }
    frame_box(cr, box);
    // a key for the marks that need one
    set_colour(cr, {0.30, 0.30, 0.30});
    const double room = kWidth - 20 - (box.left - 60);
    double key_y = box.bottom + 76;
    if (std::any_of(rows.begin(), rows.end(), [](const StateCountRow& r) { return !r.converged; }))
        key_y += fitted_text(cr, box.left - 60, key_y, "○ the fit did not converge", room, 15);
    if (std::any_of(rows.begin(), rows.end(), [](const StateCountRow& r) { return r.rate_at_bound; }))
        key_y += fitted_text(cr, box.left - 60, key_y, "× a rate at 1/dt: passed over", room, 15);
    // What the choice rests on, in the reports' words.
    set_colour(cr, kInk);
    fitted_text(cr, box.left - 60, key_y + 4, "Chosen: " + state_choice(a), room, 15);
}

// Second row: the dwells at each FRET level. A level whose states hide behind it has dwells that
// are not one exponential: the steps bend, and the prediction of the scheme bends with them.
void draw_level_survival(cairo_t* cr, const Analysis& a, const Box& box) {
    const auto& levels = a.level_dwells;
    std::size_t most = 1;
    double t_end = 0.0;
    std::vector<double> all;
    for (const LevelDwells& l : levels) {
        most = std::max(most, l.dwells.size());
        all.insert(all.end(), l.dwells.begin(), l.dwells.end());
    }
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        t_end = all[static_cast<std::size_t>(0.995 * static_cast<double>(all.size() - 1))];
    }
    if (!(t_end > 0.0)) t_end = std::max(a.options.fit.dt, 1.0);
    const double step = tick_step(t_end, 5);
    t_end = std::ceil(t_end / step) * step;
    const int lowest_decade = std::max(-4, static_cast<int>(std::floor(std::log10(1.0 / static_cast<double>(most)))));
    auto x_of = [&](double t) { return box.left + box.width() * t / t_end; };
    auto y_of = [&](double f) { return box.top + box.height() * (std::log10(f) / lowest_decade); };

    draw_survival_axes(cr, box, t_end, step, lowest_decade, "dwell time at the level t (s)",
                       "Dwell times per FRET level");

    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    const double floor_fraction = std::pow(10.0, lowest_decade);
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const LevelDwells& level = levels[l];
        set_colour(cr, state_colour(static_cast<int>(l)));
        auto curve = [&](const ExponentialMixture& m, const double* dashes, int count) {
            if (m.rates.empty()) return;
            cairo_set_dash(cr, dashes, count, 0.0);
            cairo_set_line_width(cr, 2.5);
            cairo_move_to(cr, x_of(0.0), y_of(std::max(mixture_survival(m, 0.0), floor_fraction)));
            for (int k = 1; k <= 200; ++k) {
                const double t = t_end * k / 200.0;
                const double f = mixture_survival(m, t);
                if (!(f > floor_fraction)) break;
                cairo_line_to(cr, x_of(t), y_of(f));
            }
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0.0);
        };
        const double dashed[] = {9.0, 6.0};
        const double dotted[] = {2.0, 5.0};
        curve(level.predicted, dashed, 2);
        if (level.chosen_components > 0) curve(level.fits[level.chosen_components - 1], dotted, 2);
        const auto steps = survival_steps(level.dwells);
        if (steps.empty()) continue;
        cairo_set_line_width(cr, 2.5);
        double fraction = 1.0;
        cairo_move_to(cr, x_of(0.0), y_of(1.0));
        for (const SurvivalStep& st : steps) {
            cairo_line_to(cr, x_of(st.time), y_of(fraction));
            if (st.fraction <= 0.0) break;
            cairo_line_to(cr, x_of(st.time), y_of(st.fraction));
            fraction = st.fraction;
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    frame_box(cr, box);

    // the key, to the right of the box: one block per level
    set_font(cr, 17);
    double y = box.top + 10;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const LevelDwells& level = levels[l];
        std::string states;
        for (int i : level.states) states += (states.empty() ? "" : ",") + std::to_string(i + 1);
        set_colour(cr, state_colour(static_cast<int>(l)));
        cairo_set_line_width(cr, 5.0);
        cairo_move_to(cr, box.right + 30, y + 10);
        cairo_line_to(cr, box.right + 70, y + 10);
        cairo_stroke(cr);
        set_colour(cr, kInk);
        text(cr, box.right + 80, y + 10, "E = " + format("%.3f", level.level) + ", states " + states);
        text(cr, box.right + 80, y + 34, std::to_string(level.dwells.size()) + " dwells; best fit: " +
                                             std::to_string(level.chosen_components) +
                                             (level.chosen_components == 1 ? " exponential" : " exponentials"));
        y += 72;
    }
    set_colour(cr, kInk);
    cairo_set_line_width(cr, 2.5);
    const double dashed[] = {9.0, 6.0};
    const double dotted[] = {2.0, 5.0};
    for (int k = 0; k < 2; ++k) {
        cairo_set_dash(cr, k == 0 ? dashed : dotted, 2, 0.0);
        cairo_move_to(cr, box.right + 30, y + 10 + 26 * k);
        cairo_line_to(cr, box.right + 70, y + 10 + 26 * k);
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0.0);
    text(cr, box.right + 80, y + 10, "predicted by the fitted scheme");
    text(cr, box.right + 80, y + 36, "model-free fit (BIC-chosen count)");
}

}  // namespace

std::vector<SurvivalStep> survival_steps(std::vector<double> dwells) {
    std::sort(dwells.begin(), dwells.end());
    std::vector<SurvivalStep> steps;
    const double total = static_cast<double>(dwells.size());
    for (std::size_t k = 0; k < dwells.size(); ++k) {
        if (k + 1 < dwells.size() && dwells[k + 1] == dwells[k]) continue;  // one step per distinct time
        steps.push_back({dwells[k], static_cast<double>(dwells.size() - k - 1) / total});
    }
    return steps;
}

FigureFiles overview_figure(const Analysis& a) {
    const bool shared_levels = !a.fit.model.level_of.empty() && !a.level_dwells.empty();
    const bool chosen = a.state_counts.size() >= 2;  // a count was chosen: its BIC panel
    const int height = shared_levels ? kHeight + kLevelRowHeight : kHeight;
    std::vector<std::string> notes;
    for (int i = 0; i < a.fit.model.num_states(); ++i)
        if (static_cast<int>(a.dwells.per_state.size()) <= i || a.dwells.per_state[i].empty())
            notes.push_back("state " + std::to_string(i + 1) + " (E = " + format("%.3f", a.fit.model.levels[i]) +
                            "): no dwells along the most likely path, not drawn");
    FigureFiles files = figure::render("kinetics", kWidth, height, [&](cairo_t* cr) {
        const Box survival{120, 110, chosen ? 1010.0 : kWidth - 60.0, 530};
        draw_survival(cr, a, survival);
        if (chosen) draw_bic(cr, a, {1150, 110, 1460, 420});
        if (shared_levels) draw_level_survival(cr, a, {120, kHeight + 60, 1010, kHeight + kLevelRowHeight - 90});

        // heading: what was fitted, wrapped when long
        set_colour(cr, {0.30, 0.30, 0.30});
        const std::string caption =
            std::to_string(a.chosen_states) + " states (" + (chosen ? "chosen by BIC: see the right panel" : state_choice(a)) +
            "), " + std::to_string(a.trace_ids.size()) +
            " traces, " + std::to_string(a.frames) + " frames, dt " + format("%g", a.options.fit.dt) + " s" +
            (a.options.fit.blur ? "" : ", no frame averaging") +
            (a.options.fit.emission == Emission::Counts ? ", photon counts" : "") +
            (a.fit.converged ? "" : "; the fit did NOT converge");
        fitted_text(cr, 120, 24, caption, kWidth - 140, 19);
    });
    files.notes = std::move(notes);
    return files;
}

std::string figure_png(const Analysis& a) { return overview_figure(a).png; }

}  // namespace kinetics
