// Sample coding, CSV and plot.
#include "analog.h"

#include <cstdio>

#include "capabilities.h"

namespace hrx::tool {

double fullScaleVolts(int range) {
    return analogRange(range).fullScaleVolts;
}

double sampleVolts(int16_t code, int range) {
    // Code -32768 gives minus full scale, while 32767 stays one count short of plus full scale.
    return code * voltsPerCount(range);
}

int BlockRequest::channelOf(uint64_t i) const {
    // In a scan `channel` is the last channel, not a count, hence the + 1, which also keeps the
    // divisor above zero: with channel 3, samples 0 to 3 read channels 0 to 3 and sample 4 is
    // channel 0 again.
    if (!(flags & kFlagScan)) return channel;
    return static_cast<int>(i % (channel + 1u));
}

double BlockRequest::timeOf(uint64_t i) const {
    // CsvWriter::add tests for this negative value and leaves the time_s field empty.
    if (period == 0) return -1;
    return static_cast<double>(i) * period * 1e-6;
}

CsvWriter::CsvWriter(Sink& sink, const BlockRequest& request) : sink_(sink), request_(request) {
    sink_.write("sample,time_s,channel,code,volts\n");
}

void CsvWriter::add(const int16_t* codes, std::size_t count) {
    char line[128];
    // rows_ carries on from call to call, so number, time and channel continue across batches.
    for (std::size_t k = 0; k < count; ++k, ++rows_) {
        const double t = request_.timeOf(rows_);
        char time[32] = "";
        if (t >= 0) std::snprintf(time, sizeof time, "%.6f", t);
        const int n = std::snprintf(
            line, sizeof line, "%llu,%s,%d,%d,%.6f\n", static_cast<unsigned long long>(rows_), time,
            request_.channelOf(rows_), codes[k], sampleVolts(codes[k], request_.range));
        sink_.write(std::string_view(line, static_cast<std::size_t>(n)));
    }
    if (count) sink_.markUsed();
}

Plot samplePlot(const BlockRequest& request, const std::vector<int16_t>& codes,
                const std::string& title) {
    Plot plot;
    plot.title = title;
    const bool paced = request.period != 0;
    // The end time of the whole set picks the unit: 100 samples at 100 us end at 0.01 s and are
    // drawn in ms, 20000 end at 2 s.
    const bool milliseconds = paced && request.timeOf(codes.size()) < 1.0;
    plot.xLabel = !paced ? "sample" : milliseconds ? "time (ms)" : "time (s)";
    plot.yLabel = "volts";
    plot.yMax = fullScaleVolts(request.range);
    plot.yMin = -plot.yMax;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const double t =
            paced ? request.timeOf(i) * (milliseconds ? 1000 : 1) : static_cast<double>(i);
        plot.x.push_back(t);
        plot.y.push_back(sampleVolts(codes[i], request.range));
    }
    return plot;
}

}  // namespace hrx::tool
