// Acquisition throughput in virtual time: HRXReadBlockAin of large blocks of a sine, in
// samples per second, beside memcpy of the same bytes.
#include <cstring>
#include <vector>

#include "bench.h"

namespace {

constexpr uint32_t kBlockSamples = 1u << 20;

// ---- Floor -----------------------------------------------------------------------------------

void FloorMemcpy(benchmark::State& state) {
    std::vector<int16_t> source(kBlockSamples, 0x1234);
    std::vector<int16_t> target(kBlockSamples);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kBlockSamples * sizeof(int16_t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockSamples);
    state.SetBytesProcessed(state.iterations() * kBlockSamples * sizeof(int16_t));
}
BENCHMARK(FloorMemcpy);

}  // namespace
