// The SVG plot.
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace hrx::tool {

namespace {

// Draws a plot as one SVG string of fixed size. The data ranges are settled first, because the
// coordinate mapping, the grid and the labels all derive from them. Elements are then written back
// to front, grid before frame and curve last, since SVG paints later elements over earlier ones.
constexpr double kWidth = 800, kHeight = 400;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 50;

// Works one character at a time, so the ampersand of an entity it has just added is not escaped
// again.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    return out;
}

std::string number(double value, int digits = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Tick labels: a step of 1, 2 or 5 times a power of ten giving about five ticks.
double tickStep(double span) {
    // Written as a negation so that NaN ends up here too, as well as zero and negative spans,
    // which have no usable logarithm.
    if (!(span > 0)) return 1;
    // A span of 7 gives raw 1.4 and power 1, so the step is 2; a span of 35 gives raw 7, which is
    // past 5, so the step is 10.
    const double raw = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

// Digits after the point that a step needs.
int decimals(double step) {
    // A step of 0.2 has a floored logarithm of -1 and needs one digit; a step of 20 would give -1
    // digits, hence the lower limit of 0.
    return std::max(0, static_cast<int>(-std::floor(std::log10(step))));
}

}  // namespace

std::string renderSvg(const Plot& plot) {
    double xMin = 0, xMax = 1;
    if (!plot.x.empty()) {
        // The x values need not be sorted. If they are all equal the range is widened by 1, as px
        // divides by its width.
        const auto [lo, hi] = std::minmax_element(plot.x.begin(), plot.x.end());
        xMin = *lo;
        xMax = *hi > *lo ? *hi : *lo + 1;
    }
    // The plot's own limits are a minimum range: with -5 to 5, a sample of 6.2 stretches the top
    // to 6.2 and no sample narrows it.
    double yMin = plot.yMin, yMax = plot.yMax;
    for (double v : plot.y) {
        yMin = std::min(yMin, v);
        yMax = std::max(yMax, v);
    }
    if (!(yMax > yMin)) yMax = yMin + 1;
    const double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
    auto px = [&](double x) { return kLeft + (x - xMin) / (xMax - xMin) * plotWidth; };
    // SVG's y grows downwards, so yMax lands on the top edge at 40 and yMin on the bottom edge at
    // 350.
    auto py = [&](double y) { return kTop + (yMax - y) / (yMax - yMin) * plotHeight; };

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << kHeight << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\">\n"
        << "<title>" << escape(plot.title) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"black\">\n"
        << "<text x=\"" << kWidth / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
        << escape(plot.title) << "</text>\n"
        << "<text x=\"" << kLeft + plotWidth / 2 << "\" y=\"" << kHeight - 10
        << "\" text-anchor=\"middle\">" << escape(plot.xLabel) << "</text>\n"
        << "<text x=\"16\" y=\"" << kTop + plotHeight / 2 << "\" text-anchor=\"middle\" "
        << "transform=\"rotate(-90 16 " << kTop + plotHeight / 2 << ")\">" << escape(plot.yLabel)
        << "</text>\n";

    const double xStep = tickStep(xMax - xMin), yStep = tickStep(yMax - yMin);
    svg << "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    // Starts at the first multiple of the step inside the range: xMin 3 with step 2 starts at 4.
    // The small tolerance keeps a last line that repeated addition has pushed just past xMax.
    for (double x = std::ceil(xMin / xStep) * xStep; x <= xMax + xStep * 1e-9; x += xStep)
        svg << "<line x1=\"" << number(px(x)) << "\" y1=\"" << kTop << "\" x2=\"" << number(px(x))
            << "\" y2=\"" << kTop + plotHeight << "\"/>\n";
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax + yStep * 1e-9; y += yStep)
        svg << "<line x1=\"" << kLeft << "\" y1=\"" << number(py(y)) << "\" x2=\""
            << kLeft + plotWidth << "\" y2=\"" << number(py(y)) << "\"/>\n";
    svg << "</g>\n";
    // Must step exactly as the grid loop does, or labels and lines part. A sum that lands almost
    // on zero is printed as 0, which avoids labels such as "-0.0".
    for (double x = std::ceil(xMin / xStep) * xStep; x <= xMax + xStep * 1e-9; x += xStep)
        svg << "<text x=\"" << number(px(x)) << "\" y=\"" << kTop + plotHeight + 16
            << "\" text-anchor=\"middle\">"
            << number(std::abs(x) < xStep * 1e-9 ? 0 : x, decimals(xStep)) << "</text>\n";
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax + yStep * 1e-9; y += yStep)
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << number(py(y) + 4)
            << "\" text-anchor=\"end\">"
            << number(std::abs(y) < yStep * 1e-9 ? 0 : y, decimals(yStep)) << "</text>\n";
    // Closes the text group opened in the header, from which the tick labels take their font and
    // fill.
    svg << "</g>\n"
        << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << plotWidth
        << "\" height=\"" << plotHeight << "\" fill=\"none\" stroke=\"black\"/>\n";

    svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"";
    // Points are joined in the order given, and the extra values of the longer vector are not
    // drawn.
    for (std::size_t i = 0; i < plot.x.size() && i < plot.y.size(); ++i)
        svg << (i ? " " : "") << number(px(plot.x[i])) << ',' << number(py(plot.y[i]));
    svg << "\"/>\n</svg>\n";
    return svg.str();
}

}  // namespace hrx::tool
