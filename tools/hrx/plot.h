// An SVG plot of acquired samples: one polyline over axes with tick labels.
#pragma once

#include <string>
#include <vector>

namespace hrx::tool {

struct Plot {
    std::string title;
    std::string xLabel;
    std::string yLabel;
    std::vector<double> x;
    std::vector<double> y;
    // The y range to show (the input range), widened to the data when they lie outside it.
    double yMin = -1;
    double yMax = 1;
};

// A complete SVG document. Every sample is a point of the polyline, in order.
std::string renderSvg(const Plot& plot);

}  // namespace hrx::tool
