// The SVG plot and the thinning of its lines.
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace hrx::tool {

namespace {

// Draws lines of points as an SVG chart, and thins a long series to a bounded number of points.
// renderSvg() first settles the ranges of both axes, then maps values to pixels and writes the
// grid, labels, frame, lines and legend in that order, so that the lines lie over the grid.
// ThinnedSeries takes values one by one in add(), keeps the lowest and highest of each bucket, and
// gives them back from points() in order of arrival. The two parts share no state.
constexpr double kWidth = 800, kHeight = 400;
// The legend takes the right margin.
constexpr double kLeft = 70, kRight = 100, kTop = 40, kBottom = 50;

// A colour for each of up to 16 channels, told apart on white.
const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939",
                                "#8c6d31", "#843c39", "#7b4173", "#3182bd"};

const char* colour(std::size_t line) {
    return kColours[line % (sizeof kColours / sizeof kColours[0])];
}

// Makes text fit for element content and for attributes in double quotes. It works byte by byte,
// so multi-byte UTF-8 characters pass through unchanged.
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
    // Written as a negation so that NaN is caught along with zero and negative spans, for which
    // the logarithm below has no use.
    if (!(span > 0)) return 1;
    const double raw = span / 5;
    // A span of 10 gives raw 2 and power 1, so the step is 2; a span of 37 gives raw 7.4, above 5,
    // so the step is 10. The step is not smaller than raw, which limits an axis to about six
    // ticks.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

// Digits after the point that a step needs.
int decimals(double step) {
    // A step of 0.05 has a logarithm of about -1.3, floored to -2, and so needs 2 digits. Steps of
    // 1 and more come out at zero or below and get none.
    return std::max(0, static_cast<int>(-std::floor(std::log10(step))));
}

}  // namespace

std::string renderSvg(const Plot& plot) {
    double xMin = 0, xMax = 1;
    // The first x replaces the default range of 0 to 1 instead of joining it, so data from 100 to
    // 200 is not stretched down to 0.
    bool any = false;
    for (const PlotLine& line : plot.lines)
        for (double x : line.x) {
            xMin = any ? std::min(xMin, x) : x;
            xMax = any ? std::max(xMax, x) : x;
            any = true;
        }
    // The plot's own x range counts only when its maximum is above its minimum, and then it can
    // widen the range but not cut off data.
    if (plot.xMax > plot.xMin) {
        xMin = std::min(xMin, plot.xMin);
        xMax = std::max(xMax, plot.xMax);
    }
    // A single x value would make px() divide by zero, so the range becomes one unit wide: 3 to 3
    // turns into 3 to 4.
    if (!(xMax > xMin)) xMax = xMin + 1;
    // The y range starts from the one the plot asks for, and values outside it widen it.
    double yMin = plot.yMin, yMax = plot.yMax;
    for (const PlotLine& line : plot.lines)
        for (double v : line.y) {
            yMin = std::min(yMin, v);
            yMax = std::max(yMax, v);
        }
    if (!(yMax > yMin)) yMax = yMin + 1;
    const double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
    // x runs from pixel 70 to 700. SVG's y axis points down, so py() measures from yMax: the
    // highest value lands on 40 and the lowest on 350.
    auto px = [&](double x) { return kLeft + (x - xMin) / (xMax - xMin) * plotWidth; };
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
    // The first grid line is the lowest multiple of the step within the range: from 3 with a step
    // of 2 it is 4. The small slack at the end keeps the last line when repeated addition has
    // drifted just past xMax.
    for (double x = std::ceil(xMin / xStep) * xStep; x <= xMax + xStep * 1e-9; x += xStep)
        svg << "<line x1=\"" << number(px(x)) << "\" y1=\"" << kTop << "\" x2=\"" << number(px(x))
            << "\" y2=\"" << kTop + plotHeight << "\"/>\n";
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax + yStep * 1e-9; y += yStep)
        svg << "<line x1=\"" << kLeft << "\" y1=\"" << number(py(y)) << "\" x2=\""
            << kLeft + plotWidth << "\" y2=\"" << number(py(y)) << "\"/>\n";
    svg << "</g>\n";
    // The labels repeat the grid's loop so that both fall on the same positions. A value that
    // rounding left beside zero is printed as 0, which also avoids a label of "-0".
    for (double x = std::ceil(xMin / xStep) * xStep; x <= xMax + xStep * 1e-9; x += xStep)
        svg << "<text x=\"" << number(px(x)) << "\" y=\"" << kTop + plotHeight + 16
            << "\" text-anchor=\"middle\">"
            << number(std::abs(x) < xStep * 1e-9 ? 0 : x, decimals(xStep)) << "</text>\n";
    // The text is set 4 pixels below the grid line because y names its baseline; this centres the
    // digits on the line.
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax + yStep * 1e-9; y += yStep)
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << number(py(y) + 4)
            << "\" text-anchor=\"end\">"
            << number(std::abs(y) < yStep * 1e-9 ? 0 : y, decimals(yStep)) << "</text>\n";
    // Closes the font group opened before the title, the grid's own group having been closed
    // above.
    svg << "</g>\n"
        << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << plotWidth
        << "\" height=\"" << plotHeight << "\" fill=\"none\" stroke=\"black\"/>\n";

    svg << "<g id=\"lines\" fill=\"none\" stroke-width=\"1.5\">\n";
    for (std::size_t l = 0; l < plot.lines.size(); ++l) {
        const PlotLine& line = plot.lines[l];
        svg << "<polyline stroke=\"" << colour(l) << "\" points=\"";
        // When x and y differ in length, the shorter one decides how many points are drawn.
        for (std::size_t i = 0; i < line.x.size() && i < line.y.size(); ++i)
            svg << (i ? " " : "") << number(px(line.x[i])) << ',' << number(py(line.y[i]));
        svg << "\"><title>" << escape(line.label) << "</title></polyline>\n";
    }
    svg << "</g>\n";
    // The legend: a stroke of each line's colour and its label, down the right margin.
    svg << "<g id=\"legend\" font-family=\"sans-serif\" font-size=\"12\">\n";
    for (std::size_t l = 0; l < plot.lines.size(); ++l) {
        // Entries are 16 pixels apart starting at 50, so a sixteenth one sits at 290, still above
        // the plot's lower edge at 350.
        const double y = kTop + 10 + 16 * static_cast<double>(l);
        const double x = kWidth - kRight + 10;
        svg << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 16 << "\" y2=\"" << y
            << "\" stroke=\"" << colour(l) << "\" stroke-width=\"2\"/>\n"
            << "<text x=\"" << x + 22 << "\" y=\"" << y + 4 << "\">" << escape(plot.lines[l].label)
            << "</text>\n";
    }
    svg << "</g>\n</svg>\n";
    return svg.str();
}

// With a capacity of 0 every add() would merge and double the width, hence the lower limit. The
// number of buckets stays within the capacity, so the space reserved here is enough for good.
ThinnedSeries::ThinnedSeries(std::size_t buckets) : capacity_(std::max<std::size_t>(buckets, 2)) {
    buckets_.reserve(capacity_);
}

void ThinnedSeries::add(double value) {
    const Point point{count_++, value};
    // Indexes rise by one, so a single merge makes room. With 4 buckets of width 1, index 4 would
    // need a fifth; after the merge the width is 2 and the value opens bucket 2.
    if (point.index / width_ >= capacity_) merge();
    const std::size_t at = static_cast<std::size_t>(point.index / width_);
    if (at == buckets_.size()) {
        buckets_.push_back({point, point});
        return;
    }
    Bucket& bucket = buckets_[at];
    // Strict comparisons keep the earlier point when values are equal, so a bucket of equal values
    // holds one point as both low and high.
    if (value < bucket.low.value) bucket.low = point;
    if (value > bucket.high.value) bucket.high = point;
}

// Joins neighbouring buckets in place; `kept` does not run ahead of `i`, so no bucket is
// overwritten before it is read. With an odd count the last bucket moves down alone, half full at
// the doubled width, and add() goes on filling it.
void ThinnedSeries::merge() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < buckets_.size(); i += 2, ++kept) {
        Bucket merged = buckets_[i];
        if (i + 1 < buckets_.size()) {
            const Bucket& next = buckets_[i + 1];
            if (next.low.value < merged.low.value) merged.low = next.low;
            if (next.high.value > merged.high.value) merged.high = next.high;
        }
        buckets_[kept] = merged;
    }
    buckets_.resize(kept);
    width_ *= 2;
}

std::vector<ThinnedSeries::Point> ThinnedSeries::points() const {
    std::vector<Point> points;
    points.reserve(2 * buckets_.size());
    for (const Bucket& bucket : buckets_) {
        // Each bucket gives its low and high in the order they arrived, or one point when both are
        // the same, so the result has at most twice as many points as buckets and its indexes rise
        // throughout.
        const bool lowFirst = bucket.low.index <= bucket.high.index;
        points.push_back(lowFirst ? bucket.low : bucket.high);
        if (bucket.low.index != bucket.high.index)
            points.push_back(lowFirst ? bucket.high : bucket.low);
    }
    return points;
}

}  // namespace hrx::tool
