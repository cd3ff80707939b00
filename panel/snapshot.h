// What the front panel shows: the state of every installed simulated board, read through the
// simulator's control interface, as one JSON document. The page keeps its layout while the
// boards stay the same and updates the values in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "panel/panel.h"

namespace hrx::panel {

// Points of the small live trace of a varying analog input.
constexpr int kTracePoints = 48;
// Requests of the trace the panel shows, newest first.
constexpr int kTraceShown = 14;

// The state now. Nothing in it moves while the boards are idle (no clock, no counter of
// polls), so that an unchanged document means nothing to send. `clientOf` names the client of a
// traced request by its sequence ("" for the process's own); `clients` lists the programs that
// use the boards with the devices each holds; either may be empty.
nlohmann::json snapshot(const std::function<std::string(uint64_t)>& clientOf,
                        const std::function<ClientList()>& clients = {});
// The same as the page receives it: one line of JSON, valid UTF-8 whatever the client names
// hold (their bytes that are not UTF-8, and control characters, escaped).
std::string stateText(const std::function<std::string(uint64_t)>& clientOf,
                      const std::function<ClientList()>& clients = {});

}  // namespace hrx::panel
