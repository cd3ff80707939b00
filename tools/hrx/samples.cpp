// Sample coding, CSV and plot.
#include "samples.h"

#include <cstdio>

#include "capabilities.h"

namespace hrx::tool {

double fullScaleVolts(int range) {
    return analogRange(range).fullScaleVolts;
}

double sampleVolts(int16_t code, int range) {
    return code * voltsPerCount(range);
}

int BlockRequest::channelOf(uint64_t i) const {
    if (!(flags & kFlagScan)) return channel;
    return static_cast<int>(i % (channel + 1u));
}

double BlockRequest::timeOf(uint64_t i) const {
    if (period == 0) return -1;
    return static_cast<double>(i) * period * 1e-6;
}

CsvWriter::CsvWriter(Sink& sink, const BlockRequest& request) : sink_(sink), request_(request) {
    sink_.write("sample,time_s,channel,code,volts\n");
}

void CsvWriter::add(const int16_t* codes, std::size_t count) {
    char line[128];
    // Volts with the digits the range's step needs: neighbouring codes never print alike.
    const int digits = voltsDigits(voltsPerCount(request_.range));
    for (std::size_t k = 0; k < count; ++k, ++rows_) {
        const double t = request_.timeOf(rows_);
        char time[32] = "";
        if (t >= 0) std::snprintf(time, sizeof time, "%.6f", t);
        const int n = std::snprintf(
            line, sizeof line, "%llu,%s,%d,%d,%.*f\n", static_cast<unsigned long long>(rows_), time,
            request_.channelOf(rows_), codes[k], digits, sampleVolts(codes[k], request_.range));
        sink_.write(std::string_view(line, static_cast<std::size_t>(n)));
    }
    if (count) sink_.markUsed();
}

SamplePlot::SamplePlot(const BlockRequest& request)
    : request_(request), channels_(request.flags & kFlagScan ? request.channel + 1u : 1u) {}

void SamplePlot::add(const int16_t* codes, std::size_t count) {
    const std::size_t lines = channels_.size();
    for (std::size_t k = 0; k < count; ++k, ++samples_)
        channels_[lines == 1 ? 0 : samples_ % lines].add(codes[k]);
}

Plot SamplePlot::plot(const std::string& title) const {
    Plot plot;
    plot.title = title;
    const bool paced = request_.period != 0;
    const bool milliseconds = paced && request_.timeOf(samples_) < 1.0;
    plot.xLabel = !paced ? "sample" : milliseconds ? "time (ms)" : "time (s)";
    plot.yLabel = "volts";
    plot.yMax = fullScaleVolts(request_.range);
    plot.yMin = -plot.yMax;
    // From the first sample to the last, whichever samples the thinning kept.
    const auto x = [&](uint64_t i) {
        return paced ? request_.timeOf(i) * (milliseconds ? 1000 : 1) : static_cast<double>(i);
    };
    if (samples_) {
        plot.xMin = x(0);
        plot.xMax = x(samples_ - 1);
    }
    const std::size_t lines = channels_.size();
    for (std::size_t c = 0; c < lines; ++c) {
        PlotLine line;
        line.label = "channel " + std::to_string(lines == 1 ? request_.channel : c);
        for (const ThinnedSeries::Point& p : channels_[c].points()) {
            // The sample's place in the acquisition: a scan's channels take turns.
            const uint64_t i = p.index * lines + c;
            line.x.push_back(x(i));
            line.y.push_back(p.value * voltsPerCount(request_.range));
        }
        plot.lines.push_back(std::move(line));
    }
    return plot;
}

Plot samplePlot(const BlockRequest& request, const std::vector<int16_t>& codes,
                const std::string& title) {
    SamplePlot plot(request);
    plot.add(codes.data(), codes.size());
    return plot.plot(title);
}

}  // namespace hrx::tool
