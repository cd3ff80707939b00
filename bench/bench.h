// What the benchmark programs share: the smoke-run switch and the simulated boards they open
// through the public header, as an application does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "hrxdll32.h"

namespace bench {

// True in the tests' smoke run (--hrx_smoke): cases that run for a fixed real time (the pacer)
// take only a few ticks.
bool smokeRun();

}  // namespace bench
