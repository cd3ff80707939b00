// Analog input: hrx ain (one sample), hrx cal (auto-calibration), hrx acquire (a block to CSV
// and a plot).
#include <iostream>
#include <memory>
#include <sstream>

#include "analog.h"
#include "commands.h"
#include "library.h"
#include "output.h"
#include "simulator.h"

namespace hrx::tool {

namespace {

std::string volts(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.6f V", v);
    return text;
}

std::string rangeText(int range) {
    if (range > 3) return "range " + std::to_string(range);
    char text[48];
    std::snprintf(text, sizeof text, "range %d (+-%g V)", range, fullScaleVolts(range));
    return text;
}

struct AnalogArgs {
    BoardArgs board;
    uint16_t unit = 0;
    bool differential = false;
    bool scan = false;
    BlockRequest block;
    std::string output;
    std::string plot;
    bool noProgress = false;
};

void ain(Output& out, const AnalogArgs& a) {
    Board board(a.board.kind, a.board.number);
    Device device(board, HRX_DEVICE_AIN, a.unit, 0);
    int16_t sample = 0;
    const uint8_t mode = a.differential ? 1 : 0;
    device.run("HRXReadPortAin", [&](HRXDEVICE* d) {
        return HRXReadPortAin(d, a.block.channel, a.block.range, mode, &sample);
    });
    const double v = sampleVolts(sample, a.block.range);
    out.line(board.name() + " channel " + std::to_string(a.block.channel) +
             (a.differential ? " (differential)" : "") + ", " + rangeText(a.block.range) +
             ": code " + std::to_string(sample) + ", " + volts(v));
    out.data()["board"] = board.name();
    out.data()["channel"] = a.block.channel;
    out.data()["range"] = a.block.range;
    out.data()["mode"] = mode;
    out.data()["code"] = sample;
    out.data()["volts"] = v;
}

void cal(Output& out, const AnalogArgs& a) {
    Board board(a.board.kind, a.board.number);
    Device device(board, HRX_DEVICE_AIN, a.unit, 0);
    int16_t offset = 0;
    uint16_t gain = 0;
    device.run("HRXAutoCalAin",
               [&](HRXDEVICE* d) { return HRXAutoCalAin(d, a.block.range, &offset, &gain); });
    // The analog board reports the offset in counts and the gain in units of 1/32768.
    const double gainFactor = gain / 32768.0;
    char factor[32];
    std::snprintf(factor, sizeof factor, "%.5f", gainFactor);
    out.line(board.name() + " calibration, " + rangeText(a.block.range) + ": offset " +
             std::to_string(offset) + " counts, gain " + factor + " (values " +
             std::to_string(offset) + ", " + std::to_string(gain) + ")");
    out.data()["board"] = board.name();
    out.data()["range"] = a.block.range;
    out.data()["offset"] = offset;
    out.data()["gain"] = gain;
    out.data()["gain_factor"] = gainFactor;
}

void acquire(Output& out, const AnalogArgs& a) {
    BlockRequest request = a.block;
    request.flags =
        static_cast<uint8_t>((a.differential ? kFlagDifferential : 0) | (a.scan ? kFlagScan : 0));
    Board board(a.board.kind, a.board.number);
    AcquiredCounter counter(board);
    Device device(board, HRX_DEVICE_AIN, a.unit, 0);
    const Block block = acquireBlock(board, device.record(), request, !a.noProgress);
    check("HRXReadBlockAin", block.status, device.record());
    counter.release();

    const std::string what = board.name() + " channel " + std::to_string(request.channel) +
                             (a.scan ? " (scan from 0)" : "") + ", " + rangeText(request.range);
    const std::string pace =
        request.period ? "every " + std::to_string(request.period) + " us" : "unpaced";
    const std::string summary =
        "acquired " + std::to_string(block.codes.size()) + " samples of " + what + ", " + pace;
    if (!a.plot.empty()) writeFile(a.plot, renderSvg(blockPlot(block, what + ", " + pace)));
    std::ostringstream csv;
    writeCsv(csv, block);
    if (!a.output.empty()) writeFile(a.output, csv.str());

    Json& d = out.data();
    d["board"] = board.name();
    d["channel"] = request.channel;
    d["range"] = request.range;
    d["flags"] = request.flags;
    d["period_us"] = request.period;
    d["requested"] = request.samples;
    d["count"] = block.codes.size();
    d["samples"] = block.codes;
    if (!a.output.empty()) d["csv"] = a.output;
    if (!a.plot.empty()) d["plot"] = a.plot;
    if (out.json()) return;
    if (a.output.empty()) {
        std::cout << csv.str();
        out.err() << summary << (a.plot.empty() ? "" : ", plot in " + a.plot) << '\n';
    } else {
        out.line(summary + ": " + a.output + (a.plot.empty() ? "" : ", plot in " + a.plot));
    }
}

void addCommon(CLI::App* command, AnalogArgs& args) {
    addBoardArgs(command, args.board);
    command
        ->add_option("-r,--range", args.block.range,
                     "Range code: 0 +-10 V, 1 +-1 V, 2 +-0.1 V, 3 +-10 mV")
        ->transform(Number());
    command->add_option("-u,--unit", args.unit, "Device number of the analog input group")
        ->transform(Number());
}

}  // namespace

void addAnalogCommands(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<AnalogArgs>();

    CLI::App* ainCommand = commands.add(app, "ain", "Take one analog sample (HRXReadPortAin)",
                                        [args](Output& out) { ain(out, *args); });
    addCommon(ainCommand, *args);
    ainCommand->add_option("channel", args->block.channel, "Input channel")
        ->required()
        ->transform(Number());
    ainCommand->add_flag("-d,--differential", args->differential,
                         "Eight-channel mode: channel c against channel c + 8");

    CLI::App* calCommand = commands.add(app, "cal", "Calibrate the analog inputs (HRXAutoCalAin)",
                                        [args](Output& out) { cal(out, *args); });
    addCommon(calCommand, *args);

    CLI::App* acquireCommand = commands.add(
        app, "acquire",
        "Acquire a block of samples (HRXAcquireAPacer, HRXReadBlockAin) as CSV, with a plot",
        [args](Output& out) { acquire(out, *args); });
    addCommon(acquireCommand, *args);
    acquireCommand->add_option("-c,--channel", args->block.channel, "Input channel (default 0)")
        ->transform(Number());
    acquireCommand->add_option("-n,--samples", args->block.samples, "Samples to take (default 100)")
        ->transform(Number())
        ->check(CLI::Range(0u, 1u << 30));
    acquireCommand
        ->add_option("-p,--period", args->block.period,
                     "Sample period in microseconds, 5 to 16384 (the range code sets a "
                     "minimum); 0 converts unpaced (default 100)")
        ->transform(Number());
    acquireCommand->add_flag("-d,--differential", args->differential,
                             "Eight-channel mode: channel c against channel c + 8");
    acquireCommand->add_flag("-s,--scan", args->scan,
                             "Scan channels 0 to --channel in turn (auto-select; needs a period)");
    acquireCommand->add_option("-o,--output", args->output, "Write the CSV to this file");
    acquireCommand->add_option("--plot", args->plot, "Write an SVG plot of the samples");
    acquireCommand->add_flag("--no-progress", args->noProgress, "No progress bar");
}

}  // namespace hrx::tool
