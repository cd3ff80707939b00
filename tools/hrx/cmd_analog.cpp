// Analog input: hrx ain (one sample), hrx cal (auto-calibration), hrx acquire (a block, or a
// continuous stream of blocks, to CSV and a plot).
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>
#include <optional>

#include "acquisition.h"
#include "capabilities.h"
#include "commands.h"
#include "common/interrupt.h"
#include "common/simulator_options.h"
#include "contract/win32_errors.h"
#include "library.h"
#include "output.h"
#include "samples.h"

namespace hrx::tool {

namespace {

std::string rangeText(int range) {
    return "range " + std::to_string(range) + " (" + analogRange(range).label + ")";
}

// One object of this type is bound to the options of ain, cal and acquire alike, so a default
// changed here changes for all three. The optional fields stay empty until their option is given,
// which lets blockRequest tell an explicit value from a default and reject combinations such as
// --samples with --continuous.
struct AnalogArgs {
    BoardArgs board;
    uint16_t unit = 0;
    bool differential = false;
    bool scan = false;
    // Kept as text because "0-7" is not a number; parseChannels turns it into the channel and the
    // scan flag for acquire. ain reads its channel straight into block.channel instead.
    std::string channels = "0";
    // ain and cal use its range as it stands. acquire works on a copy in which blockRequest
    // settles the channel, flags, period and sample count.
    BlockRequest block;
    std::optional<int64_t> period;
    std::optional<uint32_t> samples;
    bool continuous = false;
    std::optional<uint32_t> durationMs;
    std::optional<std::string> output;
    std::optional<std::string> plot;
    bool noProgress = false;
};

void requireAnalog(const AnalogArgs& a) {
    requireFeature(a.board.kind, &BoardKindInfo::analog, "analog inputs");
    checkUnit(a.board.kind, HRX_DEVICE_AIN, a.unit);
}

// -n: what one buffer holds at 2 bytes a sample, within reason (2 GiB).
Span blockSamplesSpan() {
    return {0, 1 << 30};
}

// -t of a continuous acquisition: up to a day.
Span streamTimeSpan() {
    return {1, 86400000, "ms"};
}

// The valid channels depend on the mode, because a differential input pairs channel c with channel
// c + 8. The mode must therefore be known before a channel can be judged.
void checkChannel(int channel, bool differential) {
    checkSpan(differential ? "channel (differential)" : "channel", channel,
              channelSpan(differential));
}

void ain(Output& out, const AnalogArgs& a) {
    auto board = openBoard(a.board.kind, a.board.number);
    Device device(*board, HRX_DEVICE_AIN, a.unit, 0);
    int16_t sample = 0;
    const uint8_t mode = a.differential ? 1 : 0;
    device.run("HRXReadPortAin", [&](HRXDEVICE* d) {
        return HRXReadPortAin(d, a.block.channel, a.block.range, mode, &sample);
    });
    const double v = sampleVolts(sample, a.block.range);
    out.line(board->name() + " channel " + std::to_string(a.block.channel) +
             (a.differential ? " (differential)" : "") + ", " + rangeText(a.block.range) +
             ": code " + std::to_string(sample) + ", " +
             voltsText(v, voltsPerCount(a.block.range)));
    out.data()["board"] = board->name();
    out.data()["channel"] = a.block.channel;
    out.data()["range"] = a.block.range;
    out.data()["mode"] = mode;
    out.data()["code"] = sample;
    out.data()["volts"] = v;
}

void cal(Output& out, const AnalogArgs& a) {
    auto board = openBoard(a.board.kind, a.board.number);
    Device device(*board, HRX_DEVICE_AIN, a.unit, 0);
    int16_t offset = 0;
    uint16_t gain = 0;
    device.run("HRXAutoCalAin",
               [&](HRXDEVICE* d) { return HRXAutoCalAin(d, a.block.range, &offset, &gain); });
    // The analog board reports the offset in counts and the gain in units of 1/32768.
    const double gainFactor = gain / 32768.0;
    char factor[32];
    std::snprintf(factor, sizeof factor, "%.5f", gainFactor);
    out.line(board->name() + " calibration, " + rangeText(a.block.range) + ": offset " +
             std::to_string(offset) + " counts, gain " + factor + " (values " +
             std::to_string(offset) + ", " + std::to_string(gain) + ")");
    out.data()["board"] = board->name();
    out.data()["range"] = a.block.range;
    out.data()["offset"] = offset;
    out.data()["gain"] = gain;
    out.data()["gain_factor"] = gainFactor;
}

// -c N, or -c 0-N for a scan of channels 0 to N (the board's scan always starts at 0).
void parseChannels(const std::string& text, BlockRequest& request, bool& scan) {
    std::string first = text, last;
    if (const std::size_t dash = text.find('-'); dash != std::string::npos && dash > 0) {
        first = text.substr(0, dash);
        last = text.substr(dash + 1);
    }
    auto number = [&](std::string word) -> int {
        int64_t value = 0;
        if (!Number()(word).empty() || !CLI::detail::lexical_cast(word, value) || value < 0)
            throw UsageError("--channel: '" + text +
                             "' is no channel list (a channel N, or 0-N for a scan of channels 0 "
                             "to N)");
        checkSpan("channel", value, channelSpan(false));
        return static_cast<int>(value);
    };
    const int from = number(first);
    if (last.empty()) {
        request.channel = static_cast<uint8_t>(from);
        return;
    }
    const int to = number(last);
    if (to < from) throw UsageError("--channel " + text + ": the last channel comes first");
    if (from != 0)
        throw UsageError("--channel " + text + ": the board's scan starts at channel 0; scan " +
                         "0-" + std::to_string(to) + " and keep the channels you need");
    request.channel = static_cast<uint8_t>(to);
    scan = true;
}

// Samples of one block of a continuous acquisition: about a quarter of a second of them.
uint32_t streamBlock(const BlockRequest& request) {
    // An unpaced request has period 0, which cannot be divided by, so the range's shortest period
    // stands in for it.
    const uint64_t us = request.period ? request.period : analogRange(request.range).shortestPeriod;
    // At 100 us a block is 250000 / 100 = 2500 samples. The lower bound keeps a period above
    // 250000 us from giving an empty block, and the upper bound of 65536 limits very short
    // periods: 1 us would otherwise give 250000.
    return static_cast<uint32_t>(std::clamp<uint64_t>(250000 / us, 1, 1u << 16));
}

void checkAin(const AnalogArgs& a) {
    requireAnalog(a);
    checkChannel(a.block.channel, a.differential);
}

// Where the rows and the plot of an acquisition go, as -o and --plot name them: "-" is
// standard output, "none" nowhere.
struct Outputs {
    bool csvToStdout = false;
    std::optional<std::string> csvFile;
    bool plotToStdout = false;
    std::optional<std::string> plotFile;
    // The report goes to standard output unless the rows or the plot do.
    bool reportToStdout() const { return !csvToStdout && !plotToStdout; }
};

// With `json` the run reports in JSON on standard output. Throws UsageError.
Outputs outputsOf(const AnalogArgs& a, bool json) {
    if (a.output && a.output->empty())
        throw UsageError("-o needs a file name (- for standard output, none for no CSV)");
    if (a.plot && a.plot->empty())
        throw UsageError("--plot needs a file name (- for standard output, none for no plot)");
    Outputs o;
    const std::string csv = a.output.value_or("-"), plot = a.plot.value_or("none");
    if (json && a.output && csv == "-")
        throw UsageError("-o - with --json: the JSON report is on standard output");
    // With --json and no -o the samples are in the report.
    o.csvToStdout = csv == "-" && !json;
    if (csv != "-" && csv != "none") o.csvFile = csv;
    if (json && a.continuous && !o.csvFile)
        throw UsageError("--continuous with --json needs -o FILE for the samples");
    if (plot == "-") {
        if (json) throw UsageError("--plot - with --json: the JSON report is on standard output");
        if (o.csvToStdout)
            throw UsageError("--plot - needs -o FILE or -o none: the CSV goes to standard output");
        o.plotToStdout = true;
    } else if (plot != "none") {
        o.plotFile = plot;
    }
    return o;
}

// Throws UsageError when two of the outputs are one file, whatever paths name them.
void refuseOneFile(const Outputs& o, const std::optional<FileIdentity>& csv,
                   const std::optional<FileIdentity>& plot) {
    std::vector<NamedOutput> outputs;
    if (o.csvFile) outputs.push_back({"-o " + *o.csvFile, csv});
    if (o.plotFile) outputs.push_back({"--plot " + *o.plotFile, plot});
    outputs.push_back({"standard output", standardOutputIdentity()});
    const std::string problem = sameFileProblem(outputs);
    if (!problem.empty()) throw UsageError(problem);
}

// The block of an acquisition as its arguments give it, every argument checked; with `json`
// the run reports in JSON. Throws UsageError.
BlockRequest blockRequest(const AnalogArgs& a, bool json) {
    requireAnalog(a);
    BlockRequest request = a.block;
    // Without -p: 100 us, or the range's shortest period where that is longer.
    const int64_t period = a.period.value_or(
        std::max<int64_t>(request.period, analogRange(request.range).shortestPeriod));
    if (period != 0)
        checkSpan("--period", period, periodSpan(request.range),
                  "at " + rangeText(request.range) + ", or 0 unpaced");
    request.period = static_cast<uint16_t>(period);
    bool scan = a.scan;
    parseChannels(a.channels, request, scan);
    request.flags =
        static_cast<uint8_t>((a.differential ? kFlagDifferential : 0) | (scan ? kFlagScan : 0));
    checkChannel(request.channel, a.differential);
    if (scan && request.period == 0)
        throw UsageError("a channel scan needs a sample period: -p " +
                         periodSpan(request.range).text());
    if (a.continuous && a.samples)
        throw UsageError("--continuous takes no --samples: it runs until Ctrl-C or --time");
    if (a.durationMs && !a.continuous)
        throw UsageError("--time goes with --continuous (a block has --samples)");
    outputsOf(a, json);
    request.samples = a.continuous ? streamBlock(request) : a.samples.value_or(100);
    return request;
}

// Why a block the driver had accepted ended early, where its OS error says more than its name.
std::string blockEndReason(uint32_t osError) {
    switch (osError) {
        case ERROR_DEVICE_NOT_CONNECTED:
            return "the board is no longer there (removed, or the simulator service went away)";
        case ERROR_OPERATION_ABORTED:
            return "the analog inputs were closed under it";
        default:
            return "";
    }
}

// Before a chain runs: the arguments, and that the files can be written and are files of
// their own.
void checkAcquire(const AnalogArgs& a, bool json) {
    blockRequest(a, json);
    const Outputs o = outputsOf(a, json);
    std::optional<OutputProbe> csv, plot;
    if (o.csvFile) csv.emplace(*o.csvFile);
    if (o.plotFile) plot.emplace(*o.plotFile);
    refuseOneFile(o, csv ? csv->identity() : std::nullopt, plot ? plot->identity() : std::nullopt);
}

void acquire(Output& out, const AnalogArgs& a) {
    const BlockRequest request = blockRequest(a, out.json());
    const Outputs o = outputsOf(a, out.json());
    const bool scan = request.flags & kFlagScan;
    // A signal from here on stops the command with what it has done: every row acquired
    // before it is written, and the plot of them.
    InterruptScope catchInterrupt;
    // The files are opened before anything is acquired: a path that cannot be written stops
    // the command here.
    std::unique_ptr<Sink> csvFile = o.csvFile ? std::make_unique<Sink>(*o.csvFile) : nullptr;
    std::unique_ptr<Sink> plotFile;
    try {
        if (o.plotFile) plotFile = std::make_unique<Sink>(*o.plotFile);
        // As they are now: an earlier command of the chain may have made one of them.
        refuseOneFile(o, csvFile ? csvFile->identity() : std::nullopt,
                      plotFile ? plotFile->identity() : std::nullopt);
        Sink* csvSink = csvFile ? csvFile.get() : o.csvToStdout ? &out.out() : nullptr;
        Sink* plotSink = plotFile ? plotFile.get() : o.plotToStdout ? &out.out() : nullptr;
        // A stream is not kept: its rows are in the CSV, however long it runs; its plot is
        // thinned as it comes.
        const bool keep = out.json() && !a.continuous;
        std::vector<int16_t> kept;
        std::optional<SamplePlot> plot;
        if (plotSink) plot.emplace(request);

        AcquisitionDevices devices;
        devices.board = openBoard(a.board.kind, a.board.number);
        devices.counter = std::make_shared<AcquiredCounter>(*devices.board);
        devices.inputs = std::make_shared<Device>(*devices.board, HRX_DEVICE_AIN, a.unit, 0);
        // The header once the devices are open: a board that is not there leaves no CSV.
        std::optional<CsvWriter> csv;
        if (csvSink) csv.emplace(*csvSink, request);
        AcquisitionPlan plan;
        plan.request = request;
        plan.continuous = a.continuous;
        // Rows on the terminal are their own progress: the line would be torn by them.
        plan.progress = !a.noProgress && !(csvSink && csvSink->isStandardOutput() && isatty(1));
        if (a.continuous && a.durationMs) {
            if (request.period)
                plan.total = (uint64_t{*a.durationMs} * 1000 + request.period - 1) / request.period;
            else {
                plan.durationNs = uint64_t{*a.durationMs} * 1000000;
                plan.sampleNs = uint64_t{analogRange(request.range).shortestPeriod} * 1000;
            }
        }
        const AcquisitionResult result =
            runAcquisition(devices, plan, [&](const int16_t* codes, std::size_t n) {
                if (csv) {
                    csv->add(codes, n);
                    csv->sink().flush();
                }
                if (keep) kept.insert(kept.end(), codes, codes + n);
                if (plot) plot->add(codes, n);
            });
        const Board& board = *devices.board;
        const std::string what = board.name() + " channel " + std::to_string(request.channel) +
                                 (scan ? " (scan from 0)" : "") + ", " + rangeText(request.range);
        const std::string pace =
            request.period ? "every " + std::to_string(request.period) + " us" : "unpaced";
        // What was acquired is kept, rows and plot, also when the acquisition failed or the
        // counter's release fails after it.
        if (csvFile) csvFile->close();
        if (plotSink) {
            plotSink->write(renderSvg(plot->plot(what + ", " + pace)));
            if (plot->samples()) plotSink->markUsed();
            if (plotFile) plotFile->close();
        }
        // A signal while the plot was drawn stops the command too, with everything kept.
        const bool stopped = result.interrupted || interrupted();

        Json& d = out.data();
        d["board"] = board.name();
        d["channel"] = request.channel;
        d["range"] = request.range;
        d["flags"] = request.flags;
        d["period_us"] = request.period;
        if (!a.continuous) d["requested"] = request.samples;
        d["count"] = result.samples;
        if (keep) d["samples"] = kept;
        if (csvFile) d["csv"] = csvFile->name();
        if (plotFile) d["plot"] = plotFile->name();
        if (stopped) {
            d["interrupted"] = true;
            d["signal"] = interruptionName();
        }
        if (result.status != HRX_OK) {
            // The block's failure is the one reported: the counter goes back quietly after it.
            try {
                check("HRXReadBlockAin", result.status, devices.inputs->record());
            } catch (CallFailure& f) {
                const std::string reason = blockEndReason(f.osError());
                const uint64_t asked = a.continuous ? plan.total : request.samples;
                f.withHint(std::to_string(result.samples) +
                           (asked ? " of " + std::to_string(asked) : std::string()) +
                           " samples were acquired before the block failed" +
                           (reason.empty() ? "" : ": " + reason) +
                           (csvFile ? "; kept in " + csvFile->name() : "") +
                           (plotFile ? ", plot in " + plotFile->name() : ""));
                throw;
            }
        }
        // A block left running after a signal keeps the counter until the process ends.
        if (!workLeftRunning()) devices.counter->release();
        const std::string summary =
            (stopped ? std::string(interruptionWord()) + ": acquired " : "acquired ") +
            std::to_string(result.samples) + " samples of " + what + ", " + pace;
        const std::string plotIn = plotFile         ? ", plot in " + plotFile->name()
                                   : o.plotToStdout ? ", plot on standard output"
                                                    : "";
        if (stopped) {
            out.err() << "hrx: " << summary << (csvFile ? ", kept in " + csvFile->name() : "")
                      << plotIn << '\n';
            throw Interrupted{};
        }
        if (out.json()) return;
        // On standard output, unless the rows or the plot are there.
        const std::string line = summary +
                                 (csvFile   ? ": " + csvFile->name()
                                  : csvSink ? ""
                                            : ", no CSV") +
                                 plotIn;
        if (o.reportToStdout())
            out.line(line);
        else
            out.err() << line << '\n';
    } catch (const Interrupted&) {
        throw;
    } catch (...) {
        if (csvFile) csvFile->discardIfUnused();
        if (plotFile) plotFile->discardIfUnused();
        throw;
    }
}

void addCommon(CLI::App* command, AnalogArgs& args) {
    addBoardArgs(command, args.board);
    command->add_option("-r,--range", args.block.range, "Range code: " + rangeCodesText())
        ->transform(Number())
        ->check(InSpan(rangeCodeSpan()));
    command
        ->add_option("-u,--unit", args.unit,
                     "Device number of the analog input group: " + unitsText(HRX_DEVICE_AIN) +
                         " (default 0)")
        ->type_name("N")
        ->transform(Number())
        ->check(InSpan(deviceNumberSpan(HRX_DEVICE_AIN)));
}

}  // namespace

void addAnalogCommands(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<AnalogArgs>();

    CLI::App* ainCommand = commands.add(
        app, "ain", "Take one analog sample (HRXReadPortAin)",
        [args](Output& out) { ain(out, *args); }, [args](bool) { checkAin(*args); });
    addCommon(ainCommand, *args);
    ainCommand
        ->add_option("channel", args->block.channel,
                     "Input channel: " + channelSpan(false).text() + ", or " +
                         channelSpan(true).text() + " differential")
        ->required()
        ->transform(Number())
        ->check(InSpan(channelSpan(false)));
    ainCommand->add_flag("-d,--differential", args->differential,
                         "Eight-channel mode: channel c against channel c + 8");

    CLI::App* calCommand = commands.add(
        app, "cal", "Calibrate the analog inputs (HRXAutoCalAin)",
        [args](Output& out) { cal(out, *args); }, [args](bool) { requireAnalog(*args); });
    addCommon(calCommand, *args);

    CLI::App* acquireCommand = commands.add(
        app, "acquire",
        "Acquire a block of samples, or a continuous stream of blocks (HRXAcquireAPacer, "
        "HRXReadBlockAin), as CSV rows written as they arrive, with a plot; Ctrl-C stops it and "
        "keeps what was acquired",
        [args](Output& out) { acquire(out, *args); },
        [args](bool json) { checkAcquire(*args, json); });
    addCommon(acquireCommand, *args);
    acquireCommand
        ->add_option("-c,--channel", args->channels,
                     "Input channel " + channelSpan(false).text() + " (" +
                         channelSpan(true).text() +
                         " differential), or 0-N: scan channels 0 to N (default 0)")
        ->type_name("CHANNELS");
    acquireCommand
        ->add_option("-n,--samples", args->samples,
                     "Samples in the block, " + blockSamplesSpan().text() + " (default 100)")
        ->transform(Number())
        ->check(InSpan(blockSamplesSpan()));
    acquireCommand
        ->add_option("-p,--period", args->period,
                     "Sample period in microseconds: " + periodsText() +
                         "; 0 converts unpaced (default 100, or the range's shortest period "
                         "where that is longer)")
        ->type_name("UINT")
        ->transform(Number());
    acquireCommand->add_flag("-d,--differential", args->differential,
                             "Eight-channel mode: channel c against channel c + 8");
    acquireCommand->add_flag("-s,--scan", args->scan,
                             "Scan channels 0 to --channel in turn (needs a period)");
    acquireCommand->add_flag("--continuous", args->continuous,
                             "Acquire block after block until Ctrl-C or --time");
    acquireCommand
        ->add_option("-t,--time", args->durationMs,
                     "With --continuous: stop after this many ms of samples, " +
                         streamTimeSpan().text() + " (default: until Ctrl-C)")
        ->transform(Number())
        ->check(InSpan(streamTimeSpan()));
    acquireCommand
        ->add_option("-o,--output", args->output,
                     "Write the CSV to this file (-: standard output, the default; none: no CSV)")
        ->type_name(kFileType);
    acquireCommand
        ->add_option("--plot", args->plot,
                     "Write an SVG plot of the samples: a line per channel, each "
                     "drawn through the lowest and highest sample of every pixel "
                     "column (-: standard output, with -o FILE or -o none)")
        ->type_name(kFileType);
    acquireCommand->add_flag("--no-progress", args->noProgress, "No progress line");
}

}  // namespace hrx::tool
