// Time as a step of a chain: hrx sleep (to let a watchdog trip, a pacer tick, a block fill).
#include <memory>

#include "capabilities.h"
#include "commands.h"
#include "common/interrupt.h"
#include "common/simulator_options.h"
#include "output.h"

namespace hrx::tool {

namespace {

// Lets a chain of commands wait. addTimeCommands binds the parsed milliseconds to a shared
// SleepArgs, whose lambda keeps it alive until sleep runs, and sleep reports the time as text and
// data or ends with Interrupted when the wait is cut short.
struct SleepArgs {
    uint32_t ms = 0;
};

void sleep(Output& out, const SleepArgs& a) {
    const uint64_t start = nowNs();
    bool done = false;
    {
        InterruptScope catchInterrupt;
        done = pause(a.ms);
    }
    const uint64_t slept = (nowNs() - start) / 1000000;
    out.line("slept " + std::to_string(done ? a.ms : slept) + " ms" +
             (usingVirtualTime() ? " of virtual time" : ""));
    out.data()["ms"] = done ? a.ms : slept;
    out.data()["virtual_time"] = usingVirtualTime();
    if (!done) {
        out.data()["interrupted"] = true;
        out.data()["signal"] = interruptionName();
        out.err() << "hrx: " << interruptionWord() << ": slept " << slept << " of " << a.ms
                  << " ms\n";
        throw Interrupted{};
    }
}

}  // namespace

void addTimeCommands(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<SleepArgs>();
    CLI::App* command = commands.add(
        app, "sleep",
        "Let time pass, a step of a chain: wdt set WDT 0 -t 500 then sleep 600 then wdt status "
        "WDT 0 (virtual time with --virtual-time)",
        [args](Output& out) { sleep(out, *args); });
    command->add_option("ms", args->ms, "Milliseconds, 0 to 86400000")
        ->required()
        ->type_name("MS")
        ->transform(Number())
        ->check(InSpan({0, 86400000, "ms"}));
}

}  // namespace hrx::tool
