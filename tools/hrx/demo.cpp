// hrx demo: a tour of the five board kinds on the simulated boards.
#include "commands.h"
#include "output.h"

namespace hrx::tool {

void addDemoCommand(CLI::App& app, Commands& commands) {
    commands.add(app, "demo", "A tour of the five board kinds on the simulated boards",
                 [](Output& out) { out.line("demo"); });
}

}  // namespace hrx::tool
