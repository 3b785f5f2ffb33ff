/*
 * Runs one drawing callback against two cairo surfaces, an image encoded as PNG and a stream of
 * SVG text, and returns both as bytes. The text, tick and axis helpers below are called from such
 * callbacks and share state only through the cairo context: font, colour, line width and dash stay
 * in force from one call to the next. Text is therefore measured and placed with the font set
 * last, and a caller sets it first. Axes map values linearly to pixels, with y growing downwards
 * as cairo has it.
 */
#include "figure_canvas.h"

#include <cairo-svg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "png_encoding.h"

namespace kinetics::figure {
namespace {

constexpr Colour kStateColours[] = {{0.000, 0.447, 0.698}, {0.835, 0.369, 0.000}, {0.000, 0.620, 0.451},
                                    {0.800, 0.475, 0.655}, {0.902, 0.624, 0.000}, {0.337, 0.706, 0.914},
                                    {0.941, 0.894, 0.259}, {0.000, 0.000, 0.000}};

// viridis at nine even steps (matplotlib's table), linearly interpolated between them.
constexpr Colour kViridis[] = {{0.267, 0.005, 0.329}, {0.283, 0.141, 0.458}, {0.254, 0.265, 0.530},
                               {0.207, 0.372, 0.553}, {0.164, 0.471, 0.558}, {0.128, 0.567, 0.551},
                               {0.135, 0.659, 0.518}, {0.267, 0.749, 0.441}, {0.478, 0.821, 0.318},
                               {0.741, 0.873, 0.150}, {0.993, 0.906, 0.144}};

// Cairo hands the SVG over in pieces, and closure is the string they are joined in. It must stay
// alive and in place until the surface is finished.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A cairo context keeps its first error and ignores later drawing, so one check after the whole
// figure finds a failure in any call before it.
void check(cairo_t* cr, const std::string& name) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot draw " + name + ": " + cairo_status_to_string(cairo_status(cr)));
}

}  // namespace

// The colours repeat after eight: i = 8 looks like i = 0.
Colour state_colour(int i) { return kStateColours[i % (sizeof kStateColours / sizeof kStateColours[0])]; }

Colour density_colour(double value) {
    constexpr int last = sizeof kViridis / sizeof kViridis[0] - 1;
    // The eleven entries make last = 10, so 0.25 gives at = 2.5, k = 2 and u = 0.5: halfway
    // between entries 2 and 3. Values outside 0..1 take the end colours.
    const double at = std::clamp(value, 0.0, 1.0) * last;
    // Without the min, a value of 1 would give k = 10 and read k + 1 past the table. Now k = 9 and
    // u = 1, which is exactly the last entry.
    const int k = std::min(static_cast<int>(at), last - 1);
    const double u = at - k;
    const Colour a = kViridis[k], b = kViridis[k + 1];
    return {a.r + u * (b.r - a.r), a.g + u * (b.g - a.g), a.b + u * (b.b - a.b)};
}

// Calls draw twice, each time with a new context, so draw must set every font and colour it needs
// and must not use up or add to what it captures.
FigureFiles render(const std::string& name, int width, int height, const std::function<void(cairo_t*)>& draw) {
    FigureFiles files;
    files.name = name;
    auto paint = [&](cairo_surface_t* surface) {
        cairo_t* cr = cairo_create(surface);
        // A new RGB24 image is black and an SVG page is transparent, so both get a white ground
        // first.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        draw(cr);
        try {
            check(cr, name);
        } catch (...) {
            cairo_destroy(cr);
            throw;
        }
        cairo_destroy(cr);
    };
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        try {
            paint(surface);
        } catch (...) {
            cairo_surface_destroy(surface);
            throw;
        }
        // Drawing still pending must reach the pixels before they are read for the PNG.
        cairo_surface_flush(surface);
        try {
            append_png(surface, name, files.png);
        } catch (...) {
            cairo_surface_destroy(surface);
            throw;
        }
        cairo_surface_destroy(surface);
    }
    {
        cairo_surface_t* surface = cairo_svg_surface_create_for_stream(append_bytes, &files.svg, width, height);
        cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
        try {
            paint(surface);
        } catch (...) {
            cairo_surface_destroy(surface);
            throw;
        }
        // Errors in writing the stream show up on the surface, not on the context that paint
        // checked, so the status is read after finishing and before the surface is released.
        cairo_surface_finish(surface);  // the SVG is written out here
        const cairo_status_t status = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot write " + name + ".svg: " + cairo_status_to_string(status));
    }
    return files;
}

void set_colour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void set_font(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

void text(cairo_t* cr, double x, double y, const std::string& s, double align) {
    // Centred on the font's cap height, not on this string's ink: labels of one row line up.
    cairo_matrix_t font;
    cairo_get_font_matrix(cr, &font);
    // set_font_size makes yy the font size, so at size 20 the capitals count as 14.4 high and the
    // baseline goes 7.2 below y.
    const double cap = 0.72 * font.yy;
    cairo_move_to(cr, x - align * text_width(cr, s), y + cap / 2);
    cairo_show_text(cr, s.c_str());
}

double text_width(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // The advance, unlike the ink width, includes the space around the glyphs, so it is also right
    // for setting one text after another.
    return e.x_advance;
}

// Fills each line greedily with the current font. Words are split at any whitespace, so runs of
// spaces collapse, and a blank string gives no lines.
std::vector<std::string> wrap_lines(cairo_t* cr, const std::string& s, double max_width) {
    std::vector<std::string> lines;
    std::istringstream words(s);
    std::string line;
    for (std::string word; words >> word;) {
        const std::string longer = line.empty() ? word : line + " " + word;
        // The first word is taken whatever its width, which keeps empty lines out. A word wider
        // than max_width comes back at full size; fitted_text shrinks it.
        if (line.empty() || text_width(cr, longer) <= max_width) line = longer;
        else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

double fitted_text(cairo_t* cr, double x, double y, const std::string& s, double max_width, double size, bool bold,
                   double align) {
    set_font(cr, size, bold);
    double width = text_width(cr, s);
    if (width > max_width && width * 0.8 <= max_width) {
        set_font(cr, size * max_width / width, bold);
        text(cr, x, y, s, align);
        // The height is that of the full size even when the text was shrunk, so rows below keep
        // their distance.
        return size * 1.3;
    }
    if (width <= max_width) {
        text(cr, x, y, s, align);
        return size * 1.3;
    }
    set_font(cr, 0.8 * size, bold);
    const double spacing = 0.8 * size * 1.3;
    double at = y;
    for (const std::string& line : wrap_lines(cr, s, max_width)) {
        const double w = text_width(cr, line);
        if (w > max_width) {  // one word longer than the room: shrink that line alone
            set_font(cr, 0.8 * size * max_width / w, bold);
            text(cr, x, at, line, align);
            // Back to the size the lines were wrapped at, since the next line is measured with the
            // current font.
            set_font(cr, 0.8 * size, bold);
        } else {
            text(cr, x, at, line, align);
        }
        at += spacing;
    }
    return at - y;
}

void y_label(cairo_t* cr, double x, double y, const std::string& s) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The origin is moved first, so the turn is about (x, y) and the text can be drawn at 0, 0.
    // The restore undoes both.
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, s, 0.5);
    cairo_restore(cr);
}

// Sets colour and width but not the dash, so a caller that drew dashed lines goes back to solid
// before this.
void frame_box(cairo_t* cr, const Box& b) {
    set_colour(cr, kInk);
    cairo_set_line_width(cr, 1.5);
    cairo_rectangle(cr, b.left, b.top, b.width(), b.height());
    cairo_stroke(cr);
}

void dashed(cairo_t* cr, bool on) {
    const double dashes[] = {9.0, 6.0};
    // Zero dashes means a solid line in cairo.
    cairo_set_dash(cr, on ? dashes : nullptr, on ? 2 : 0, 0.0);
}

void dotted(cairo_t* cr, bool on) {
    const double dots[] = {2.0, 5.0};
    cairo_set_dash(cr, on ? dots : nullptr, on ? 2 : 0, 0.0);
}

// The pattern must take exactly one double. Results over 63 characters are cut.
std::string format(const char* pattern, double value) {
    char out[64];
    std::snprintf(out, sizeof out, pattern, value);
    return out;
}

double tick_step(double span, int count) {
    // The step is the first of 1, 2, 5 or 10 powers not below span / count, so there are at most
    // about count intervals. Span 7 with count 4 gives 1.75, hence 2; a raw step of 0.06 passes
    // 0.05 and becomes 0.1. The span must be above zero.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10.0 * power;
}

std::string tick_label(double value, double step) {
    // As many decimals as the step needs: 0.05 gives 2, 0.1 gives 1, 20 gives 0. The 1e-9 keeps a
    // logarithm that falls just short of a whole number from adding a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::string s = format(("%." + std::to_string(decimals) + "f").c_str(), value);
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);  // no "-0.0"
    return s;
}

void decade_grid(cairo_t* cr, const Box& box, int lowest_decade, const std::function<double(double)>& y_of) {
    for (int d = 0; d >= lowest_decade; --d) {
        const double y = y_of(std::pow(10.0, d));
        set_colour(cr, kGrid);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, box.left, y);
        cairo_line_to(cr, box.right, y);
        cairo_stroke(cr);
        set_colour(cr, kInk);
        text(cr, box.left - 8, y, power_of_ten(d), 1.0);
    }
}

std::string power_of_ten(int exponent) {
    static const char* const superscript[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    if (exponent == 0) return "1";
    if (exponent == -1) return "0.1";
    if (exponent == -2) return "0.01";
    std::string digits = std::to_string(std::abs(exponent));
    std::string s = exponent < 0 ? "10⁻" : "10";
    // One superscript per digit, so -12 becomes 10⁻¹².
    for (char d : digits) s += superscript[d - '0'];
    return s;
}

void x_axis(cairo_t* cr, const Box& box, double lo, double hi, double step, const std::string& label, bool grid) {
    set_font(cr, 16);
    cairo_set_line_width(cr, 1.0);
    // Ticks sit on multiples of step, not on lo: from 0.3 in steps of 0.5 the first is 0.5. The
    // 1e-9 margins keep ticks at lo and hi that rounding would push just outside. hi must differ
    // from lo.
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9 * step; v += step) {
        const double x = box.left + box.width() * (v - lo) / (hi - lo);
        if (grid) {
            set_colour(cr, kGrid);
            cairo_move_to(cr, x, box.top);
            cairo_line_to(cr, x, box.bottom);
            cairo_stroke(cr);
        }
        set_colour(cr, kInk);
        cairo_move_to(cr, x, box.bottom);
        cairo_line_to(cr, x, box.bottom + 5);
        cairo_stroke(cr);
        text(cr, x, box.bottom + 18, tick_label(v, step), 0.5);
    }
    fitted_text(cr, box.left + box.width() / 2, box.bottom + 44, label, box.width(), 17, false, 0.5);
}

void y_axis(cairo_t* cr, const Box& box, double lo, double hi, double step, const std::string& label, bool grid) {
    set_font(cr, 16);
    cairo_set_line_width(cr, 1.0);
    // The widest tick label decides how far left the axis title goes, so long numbers do not run
    // into it.
    double widest = 0.0;
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9 * step; v += step) {
        const double y = box.bottom - box.height() * (v - lo) / (hi - lo);
        if (grid) {
            set_colour(cr, kGrid);
            cairo_move_to(cr, box.left, y);
            cairo_line_to(cr, box.right, y);
            cairo_stroke(cr);
        }
        set_colour(cr, kInk);
        cairo_move_to(cr, box.left - 5, y);
        cairo_line_to(cr, box.left, y);
        cairo_stroke(cr);
        const std::string s = tick_label(v, step);
        widest = std::max(widest, text_width(cr, s));
        text(cr, box.left - 8, y, s, 1.0);
    }
    set_font(cr, 17);
    y_label(cr, box.left - 8 - widest - 16, box.top + box.height() / 2, label);
}

double mixture_survival(const ExponentialMixture& m, double t) {
    double s = 0.0;
    // At t = 0 this is the sum of the weights, and a mixture without rates gives 0. Every rate
    // needs a weight at the same index.
    for (std::size_t c = 0; c < m.rates.size(); ++c) s += m.weights[c] * std::exp(-m.rates[c] * t);
    return s;
}

}  // namespace kinetics::figure
