// The benchmark program's entry: Google Benchmark's flags, and --hrx_smoke for the tests' short
// pass over every case.
#include <cstring>

#include "bench.h"

namespace {
bool gSmoke = false;
}

bool bench::smokeRun() {
    return gSmoke;
}

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hrx_smoke") == 0) {
            gSmoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
