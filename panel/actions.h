// The changes the panel makes to the boards, each one POST request with a JSON body: input
// lines, a channel's signal, driver faults, the trace.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace hrx::panel {

struct ActionResult {
    int status;           // HTTP status: 200, 400 (bad body), 404 (no such device or action)
    std::string message;  // why not, for the page
};

// Carries out the action named by the path ("lines", "signal", "fault", "clear-faults",
// "trace") with its body.
ActionResult act(const std::string& action, const nlohmann::json& body);

}  // namespace hrx::panel
