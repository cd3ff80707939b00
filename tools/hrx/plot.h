// An SVG plot of acquired samples: a line per channel over axes with tick labels, with a legend,
// and the thinning that keeps a line of any length to a few thousand points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hrx::tool {

struct PlotLine {
    std::string label;  // "channel 0", in the legend
    std::vector<double> x;
    std::vector<double> y;
};

struct Plot {
    std::string title;
    std::string xLabel;
    std::string yLabel;
    std::vector<PlotLine> lines;
    // The y range to show (the input range), widened to the data when they lie outside it.
    double yMin = -1;
    double yMax = 1;
    // The x range to show, when the data's own is not the whole of it (a thinned line need not
    // keep its first and last point): xMin < xMax, else the data's range.
    double xMin = 0;
    double xMax = 0;
};

// A complete SVG document: each line a polyline through its points in order, in a colour of
// its own, named in the legend.
std::string renderSvg(const Plot& plot);

// A series of values thinned as they arrive, in memory that does not grow with its length: the
// values fall into at most `buckets` buckets of consecutive samples (a bucket per pixel column
// or less), and each keeps its smallest and largest value, so that a line through them shows
// every peak. When the buckets are full, neighbours merge and each takes twice as many. Up to
// 2 x `buckets` samples every value is kept.
class ThinnedSeries {
public:
    struct Point {
        uint64_t index;  // of the sample in the series, from 0
        double value;
    };

    explicit ThinnedSeries(std::size_t buckets = kDefaultBuckets);
    // The series' next value.
    void add(double value);
    uint64_t count() const { return count_; }
    // The values kept, in the order of the series: a bucket's extremes (one point where they
    // are one sample).
    std::vector<Point> points() const;

    // Two buckets for each of the plot's 630 pixel columns at most, and one at least.
    static constexpr std::size_t kDefaultBuckets = 1600;

private:
    struct Bucket {
        Point low;
        Point high;
    };
    void merge();

    std::size_t capacity_;
    uint64_t width_ = 1;  // samples a bucket takes
    uint64_t count_ = 0;
    std::vector<Bucket> buckets_;
};

}  // namespace hrx::tool
