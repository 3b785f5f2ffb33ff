#pragma once
// What every figure of the reports draws with: one drawing function rendered twice, to a PNG for a
// look and to an SVG for a paper, and the text, axes and colours they share. Text is measured
// before it is drawn: a title too wide for its room is set smaller, then wrapped, never cut.
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "kinetics/report.h"

namespace kinetics::figure {

constexpr const char* kFont = "DejaVu Sans";

struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.10, 0.10, 0.10};
constexpr Colour kGrid{0.88, 0.88, 0.88};
constexpr Colour kMuted{0.35, 0.35, 0.35};

// Okabe-Ito: told apart with every common colour-vision deficiency, and in grey print.
Colour state_colour(int i);
// A perceptually even scale (viridis) for densities, 0 = none, 1 = the most.
Colour density_colour(double value);

// A plot box in pixels.
struct Box {
    double left, top, right, bottom;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// Draws into a width x height canvas as PNG and SVG; throws std::runtime_error naming the figure
// when cairo cannot draw or encode it.
FigureFiles render(const std::string& name, int width, int height, const std::function<void(cairo_t*)>& draw);

void set_colour(cairo_t* cr, Colour c);
void set_font(cairo_t* cr, double size, bool bold = false);

// Text with its anchor at (x, y): align 0 left, 0.5 centre, 1 right; centred on y vertically.
void text(cairo_t* cr, double x, double y, const std::string& s, double align = 0.0);
double text_width(cairo_t* cr, const std::string& s);

// The lines of s set in at most max_width at the current font: words moved to a new line where the
// line would be wider; a single word wider than max_width is shrunk to fit on its own line.
std::vector<std::string> wrap_lines(cairo_t* cr, const std::string& s, double max_width);

// Text in a room of max_width: at `size` when it fits, else smaller down to 80 % of it, else
// wrapped at that size. The first line is centred on y; returns the height taken (lines x spacing).
double fitted_text(cairo_t* cr, double x, double y, const std::string& s, double max_width, double size,
                   bool bold = false, double align = 0.0);

// The text rotated a quarter turn to read upwards, centred on (x, y).
void y_label(cairo_t* cr, double x, double y, const std::string& s);

void frame_box(cairo_t* cr, const Box& b);
void dashed(cairo_t* cr, bool on);
void dotted(cairo_t* cr, bool on);

std::string format(const char* pattern, double value);
// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks over span.
double tick_step(double span, int count);
std::string tick_label(double value, double step);
// 10^e as "1", "0.1", "0.01", "10³", "10⁻⁴".
std::string power_of_ten(int exponent);

// A grid line and its label at every power of ten from 1 down to 10^lowest_decade on a log axis;
// y_of maps a value to its pixel row. Sets the line width and leaves the current font as it is.
void decade_grid(cairo_t* cr, const Box& box, int lowest_decade, const std::function<double(double)>& y_of);

// A linear axis from lo to hi with ticks every step: grid lines across the box, labels outside.
void x_axis(cairo_t* cr, const Box& box, double lo, double hi, double step, const std::string& label, bool grid = true);
void y_axis(cairo_t* cr, const Box& box, double lo, double hi, double step, const std::string& label, bool grid = true);

// The survival of a sum of exponentials at t.
double mixture_survival(const ExponentialMixture& m, double t);

}  // namespace kinetics::figure
