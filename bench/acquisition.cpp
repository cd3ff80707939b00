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

// ---- The library -----------------------------------------------------------------------------

// Paced blocks of a 1 kHz sine on ADC0 channel 0, range code 0, at the fastest period the
// range allows (23 us). In virtual time the wait of HRXReadBlockAin moves the clock to the
// block's end, so the figure is how fast the simulated driver makes samples.
void ReadBlockAin(benchmark::State& state) {
    bench::FreshSimulator simulator;
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO);
    bench::PacedAdc paced(kBlockSamples);
    if (!paced.ready(state)) return;
    bench::InstructionCount count("ReadBlockAin");
    for (auto _ : state) {
        if (HRXReadBlockAin(&paced.adc.id, &paced.ain.d, 0, 0, 0, paced.buffer, kBlockSamples,
                            23) != HRX_OK ||
            paced.buffer->count != kBlockSamples) {
            state.SkipWithError("HRXReadBlockAin failed");
            break;
        }
    }
    count.done(state.iterations() * kBlockSamples);
    state.SetItemsProcessed(state.iterations() * kBlockSamples);
    state.SetBytesProcessed(state.iterations() * kBlockSamples * sizeof(int16_t));
}
BENCHMARK(ReadBlockAin)->Unit(benchmark::kMillisecond);

}  // namespace
