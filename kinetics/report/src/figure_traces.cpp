// kinetics-traces: a page of example traces as read, with the fitted model's most likely path over
// the frames fitted and the frames not used shaded: some kept whole, some cut (part or blinks not
// used), some not kept, picked evenly through the input so that the page is not a choice of the
// best-looking ones.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "curation/trace_selection.h"
#include "figure_canvas.h"
#include "figures.h"

namespace kinetics {
namespace {

using namespace figure;

constexpr int kWidth = 1500;
constexpr int kHeader = 110;
constexpr int kPanelHeight = 250;  // title, plot and time axis of one trace
constexpr int kRows = 4;
constexpr int kColumns = 2;
constexpr double kLow = -0.2, kHigh = 1.2;  // the FRET axis of every panel
constexpr int kMostFrames = 400;            // a longer trace is shown in a window of this many frames

// The order matters: the values index of and want in pick and counts in traces_figure, and set the
// order of the examples on the page.
enum class Fate { Kept, Cut, Dropped };

struct Example {
    std::size_t index;  // into the traces as read
    Fate fate;
};

// first and last are inclusive. Of a trace of 500 frames, 0 to 499 without blinks is Kept, 0 to
// 498 is Cut, and so is the full span with one blink.
Fate fate_of(const curation::SelectionRow& row, int frames) {
    if (!row.kept) return Fate::Dropped;
    return row.first <= 0 && row.last >= frames - 1 && row.blinks.empty() ? Fate::Kept : Fate::Cut;
}

// Up to `count` of `from`, evenly spaced through it.
std::vector<std::size_t> evenly(const std::vector<std::size_t>& from, std::size_t count) {
    std::vector<std::size_t> out;
    count = std::min(count, from.size());
    // Takes the middle of each of count equal stretches: 3 of 10 give places 1, 5 and 8. Since
    // count is at most the size, no entry comes twice; with count 0 the loop does not run and
    // nothing is divided by it.
    for (std::size_t q = 0; q < count; ++q) out.push_back(from[(2 * q + 1) * from.size() / (2 * count)]);
    return out;
}

// Sorts the traces by fate, shares out the places, then picks evenly within each fate. rows[k]
// must describe traces[k].
std::vector<Example> pick(const std::vector<Trace>& traces, const std::vector<curation::SelectionRow>& rows) {
    std::vector<std::size_t> of[3];
    for (std::size_t k = 0; k < rows.size() && k < traces.size(); ++k)
        of[static_cast<int>(fate_of(rows[k], static_cast<int>(traces[k].fret.size())))].push_back(k);
    // 3 kept, 3 cut, 2 not kept; a short category leaves its places to the others.
    std::size_t want[3] = {3, 3, 2};
    const std::size_t total = kRows * kColumns;
    for (int pass = 0; pass < 3; ++pass) {
        std::size_t spare = total;
        // The wishes must not start out adding up to more than kRows * kColumns: spare is unsigned
        // and would wrap around.
        for (int f = 0; f < 3; ++f) spare -= std::min(want[f], of[f].size());
        for (int f = 0; f < 3 && spare > 0; ++f) {
            // With 10 kept, 1 cut and none dropped, spare is 8 - 3 - 1 = 4 and the kept have 7
            // left, so they get 4 more: 7 kept and 1 cut fill the page.
            const std::size_t more = std::min(spare, of[f].size() - std::min(want[f], of[f].size()));
            want[f] += more;
            spare -= more;
        }
    }
    std::vector<Example> out;
    for (int f = 0; f < 3; ++f)
        for (std::size_t k : evenly(of[f], want[f])) out.push_back({k, static_cast<Fate>(f)});
    return out;
}

// s cut at its start with "…" until it fits: a file name's end says more than its folder.
std::string elide_start(cairo_t* cr, const std::string& s, double width) {
    // Measures with the font in force, so the caller has to set it first.
    if (text_width(cr, s) <= width) return s;
    std::size_t from = 0;
    // Drops one more character per turn and returns the first result that fits. If not even the
    // bare ellipsis fits, it is returned all the same.
    while (from < s.size()) {
        ++from;
        while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;  // whole UTF-8 characters
        const std::string shorter = "…" + s.substr(from);
        if (text_width(cr, shorter) <= width) return shorter;
    }
    return "…";
}

std::string fate_words(const curation::SelectionRow& row, Fate fate, int frames) {
    const std::string reason = curation::reason_words(row.reason);
    if (fate == Fate::Dropped) return "not kept: " + reason;
    if (fate == Fate::Kept) return "kept whole";
    const bool plainly_kept = row.reason == "kept" || reason == "kept";
    const int first = std::clamp(row.first, 0, frames), last = std::clamp(row.last, first, frames - 1);
    std::string words = "cut: frames " + std::to_string(first) + "–" + std::to_string(last) + " of " +
                        std::to_string(frames) + " used";
    if (!row.blinks.empty())
        words += ", " + std::to_string(row.blinks.size()) + (row.blinks.size() == 1 ? " blink" : " blinks");
    return plainly_kept ? words : words + " (" + reason + ")";
}

// fitted_index is the trace's place in a.paths, or negative for no path. The shading, the values
// and the path share x_of, so they stay aligned when a window of the trace is shown.
void draw_panel(cairo_t* cr, const Analysis& a, const Trace& whole, const curation::SelectionRow& row, Fate fate,
                int fitted_index, const Box& box) {
    const double dt = a.options.fit.dt > 0.0 ? a.options.fit.dt : 1.0;
    const int frames = static_cast<int>(whole.fret.size());
    // The frames shown: all, or a window around where the trace was cut or blinked.
    int shown_first = 0, shown_end = frames;
    if (frames > kMostFrames) {
        // A cut trace is centred on its first blink, else on its end cut, else on its start cut;
        // others show their first frames.
        int centre = 0;
        if (fate == Fate::Cut)
            centre = !row.blinks.empty() ? row.blinks.front().first : row.last < frames - 1 ? row.last : row.first;
        // The window stays inside the trace: of 1000 frames, a centre at 700 shows 500 to 899, one
        // at 950 shows 600 to 999 instead of running past the end.
        shown_first = std::clamp(centre - kMostFrames / 2, 0, frames - kMostFrames);
        shown_end = shown_first + kMostFrames;
    }
    // The max gives an empty trace an axis one frame long, as x_of divides by the span.
    const double t_start = shown_first * dt, t_end = std::max(shown_end, shown_first + 1) * dt;
    auto x_of = [&](double t) { return box.left + box.width() * (t - t_start) / (t_end - t_start); };
    auto y_of = [&](double v) { return box.bottom - box.height() * (v - kLow) / (kHigh - kLow); };

    // title: what happened to the trace, then its id, elided at the start when long
    const std::string fate_text = fate_words(row, fate, frames);
    set_colour(cr, fate == Fate::Dropped ? Colour{0.70, 0.10, 0.10} : kInk);
    set_font(cr, 16, true);
    // The words get at most 65 % of the width and the id what remains less a gap of 20, so the two
    // do not meet. The width is measured in the font just set, the one fitted_text is given below.
    const double fate_width = std::min(text_width(cr, fate_text), 0.65 * box.width());
    fitted_text(cr, box.left, box.top - 36, fate_text, fate_width, 16, true);  // room for a second line below
    set_colour(cr, kMuted);
    set_font(cr, 15);
    text(cr, box.right, box.top - 36, elide_start(cr, whole.id, box.width() - fate_width - 20), 1.0);

    // frames not used, shaded
    std::vector<bool> used(frames, fate != Fate::Dropped);
    if (fate != Fate::Dropped) {
        for (int f = 0; f < frames; ++f) used[f] = f >= row.first && f <= row.last;
        for (const curation::FrameSpan& b : row.blinks)
            for (int f = std::max(0, b.first); f <= b.last && f < frames; ++f) used[f] = false;
    }
    cairo_set_source_rgb(cr, 0.86, 0.86, 0.86);
    // Joins neighbouring unused frames into one rectangle. f moves on in both branches: g is at
    // least f + 1, as frame f itself is unused.
    for (int f = shown_first; f < shown_end;) {
        if (used[f]) {
            ++f;
            continue;
        }
        int g = f;
        while (g < shown_end && !used[g]) ++g;
        cairo_rectangle(cr, x_of(f * dt), box.top, x_of(g * dt) - x_of(f * dt), box.height());
        f = g;
    }
    cairo_fill(cr);

    x_axis(cr, box, t_start, t_end, tick_step(t_end - t_start, 6),
           frames > kMostFrames ? "time (s): frames " + std::to_string(shown_first) + "–" + std::to_string(shown_end - 1) +
                                      " of " + std::to_string(frames)
                                : std::string("time (s)"),
           false);
    y_axis(cr, box, kLow, kHigh, 0.2, "FRET", false);
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    // the values as read
    set_colour(cr, state_colour(0));
    cairo_set_line_width(cr, 1.2);
    bool drawing = false;
    for (int f = shown_first; f < shown_end; ++f) {
        const double v = frame_value(whole, f);
        if (!std::isfinite(v)) {
            // Lifts the pen, so a missing value leaves a gap and the line starts anew at the next
            // finite one.
            drawing = false;
            continue;
        }
        // Drawn at the middle of the frame. The clamp to -1.2..2.2 lets a wild value still leave
        // the panel, where the clip cuts it, without huge coordinates.
        const double x = x_of((f + 0.5) * dt), y = y_of(std::clamp(v, kLow - 1.0, kHigh + 1.0));
        if (drawing) cairo_line_to(cr, x, y);
        else cairo_move_to(cr, x, y);
        drawing = true;
    }
    cairo_stroke(cr);
    // the path over the frames fitted: the state at each frame boundary, a jump drawn mid-frame
    if (fitted_index >= 0 && fitted_index < static_cast<int>(a.paths.size())) {
        const std::vector<int>& path = a.paths[fitted_index];
        // The path starts at the first frame used, so its entry b belongs to the start of frame
        // first + b.
        const int first = std::clamp(row.first, 0, frames);
        set_colour(cr, kInk);
        cairo_set_line_width(cr, 2.4);
        bool started = false;
        for (std::size_t b = 0; b < path.size(); ++b) {
            const int frame = first + static_cast<int>(b);
            if (frame < shown_first - 1 || frame > shown_end + 1) continue;
            const double level = molecule_level(a.fit.model, fitted_index, path[b]);
            // Each state holds from half a frame before its boundary to half a frame after, cut at
            // the path's ends. States 0, 0, 1 give level 0 from 0 to 1.5 and level 1 from 1.5 to
            // 2, with a vertical line between them at 1.5.
            const double t0 = (first + std::max(0.0, b - 0.5)) * dt;
            const double t1 = (first + std::min(static_cast<double>(path.size() - 1), b + 0.5)) * dt;
            if (!started) cairo_move_to(cr, x_of(t0), y_of(level));
            else cairo_line_to(cr, x_of(t0), y_of(level));
            started = true;
            cairo_line_to(cr, x_of(t1), y_of(level));
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    frame_box(cr, box);
}

}  // namespace

FigureFiles traces_figure(const Analysis& a, const ReportTraces& given) {
    const std::vector<Trace>& traces = *given.traces;
    const std::vector<curation::SelectionRow>& rows = *given.rows;
    const std::vector<Example> examples = pick(traces, rows);
    std::map<std::string, int> fitted_index;
    // Links a trace as read to its place in the fit through its id; emplace keeps the first place
    // when an id occurs twice.
    for (std::size_t k = 0; k < a.trace_ids.size(); ++k) fitted_index.emplace(a.trace_ids[k], static_cast<int>(k));
    // Rounds up: 5 examples take 3 rows. At least one row is kept so the notice for no traces has
    // room.
    const int rows_used = std::max(1, (static_cast<int>(examples.size()) + kColumns - 1) / kColumns);
    const int height = kHeader + rows_used * kPanelHeight + 20;
    int counts[3] = {0, 0, 0};
    for (const Example& e : examples) ++counts[static_cast<int>(e.fate)];
    return render("kinetics-traces", kWidth, height, [&](cairo_t* cr) {
        set_colour(cr, kInk);
        fitted_text(cr, 20, 26, "Example traces with the most likely path of the fitted model", kWidth - 40, 22, true);
        set_colour(cr, kMuted);
        fitted_text(cr, 20, 56,
                    std::to_string(counts[0]) + " kept whole, " + std::to_string(counts[1]) + " cut, " +
                        std::to_string(counts[2]) + " not kept, of " + std::to_string(rows.size()) +
                        " traces, evenly spaced through the input; of a trace longer than " +
                        std::to_string(kMostFrames) + " frames, " + std::to_string(kMostFrames) +
                        " around its cut or blink",
                    kWidth - 40, 16);
        // the key
        double x = 20;
        const double y = 84;
        set_font(cr, 16);
        auto key = [&](int style, const std::string& words) {
            if (style == 2) {
                cairo_set_source_rgb(cr, 0.86, 0.86, 0.86);
                cairo_rectangle(cr, x, y - 9, 40, 18);
                cairo_fill(cr);
            } else {
                set_colour(cr, style == 0 ? state_colour(0) : kInk);
                cairo_set_line_width(cr, style == 0 ? 1.5 : 2.4);
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + 40, y);
                cairo_stroke(cr);
            }
            set_colour(cr, kInk);
            text(cr, x + 48, y, words);
            x += 48 + text_width(cr, words) + 36;
        };
        key(0, a.options.fit.emission == Emission::Counts ? "acceptor share of the photons, as read" : "FRET as read");
        key(1, std::string("most likely path") + (a.fit.model.per_molecule() ? " (the molecule's offset applied)" : ""));
        key(2, "frames not used (cut, blinks, or the trace not kept)");
        if (examples.empty()) {
            fitted_text(cr, kWidth / 2.0, kHeader + 60, "no trace was given", kWidth - 40, 18, false, 0.5);
            return;
        }
        const double column_width = (kWidth - 20.0) / kColumns;
        for (std::size_t e = 0; e < examples.size(); ++e) {
            const int r = static_cast<int>(e) / kColumns, c = static_cast<int>(e) % kColumns;
            const Example& ex = examples[e];
            const auto found = fitted_index.find(traces[ex.index].id);
            // -1 makes draw_panel leave out the path: for a trace not kept, or one whose id is not
            // among a.trace_ids.
            const int k = ex.fate == Fate::Dropped || found == fitted_index.end() ? -1 : found->second;
            // The first panel spans x 100 to 730 and y 150 to 290: 40 above the plot for the
            // title, 70 below it for the time axis.
            const double left = 20 + c * column_width + 80, top = kHeader + r * kPanelHeight + 40;
            draw_panel(cr, a, traces[ex.index], rows[ex.index], ex.fate, k,
                       {left, top, 20 + (c + 1) * column_width - 30, top + kPanelHeight - 110});
        }
    });
}

}  // namespace kinetics
