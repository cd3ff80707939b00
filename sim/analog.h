// The analog side of an ADC board: the signals on its 16 input channels, the sample coding of
// its converter, its calibration figures, and its four analog outputs.
#pragma once

#include <cstdint>

namespace hrx::sim {

constexpr int kAnalogChannels = 16;
constexpr int kAnalogOutputs = 4;

// An analog output: the last code written and its option word.
struct AnalogOutput {
    uint16_t code = 0;
    uint16_t options = 1;  // bit 0: bipolar +-10 V (power-up); bit 1: unipolar 0 to 10 V
    uint32_t writes = 0;
    double volts() const;
};

// What drives one input channel: a signal shape, or the voltage of a wired analog output.
struct Signal {
    int shape = 0;  // HRXSIM_SIGNAL_
    double amplitude = 0;
    double offset = 0;
    double frequency = 0;
    const AnalogOutput* source = nullptr;  // wired output, when not null
    // The voltage at simulator time `ns`; `seed` makes noise differ between channels/boards.
    double volts(uint64_t ns, uint64_t seed) const;
    // The samples at `range` of this signal at times start + k * period for k below `count`:
    // sampleCode(volts(t, seed), range) for each, worked out in one pass.
    void sampleBlock(uint64_t start, uint64_t period, uint32_t count, uint64_t seed, int range,
                     int16_t* out) const;
};

// Range codes 0 to 3 are gains 1, 10, 100 and 1000.
double rangeGain(int range);
// The sample of `volts` at `range`: signed 16 bits, full scale +-10 V / gain, rounded to the
// nearest count and clipped to -32768 and 32767.
int16_t sampleCode(double volts, int range);
// How long a conversion at `range` takes, the shortest sample period, in nanoseconds: the
// input amplifier's settling time (23, 24, 100 and 1000 microseconds).
uint64_t conversionTimeNs(int range);
// The figures the auto-calibration of a board with serial number `serial` reports for
// `range`: offset in tenths of a count (-200 to 200), gain as 327680 times the gain (within
// 0.3 % of 1).
int32_t calibrationOffset(uint32_t serial, int range);
uint32_t calibrationGain(uint32_t serial, int range);

constexpr uint64_t kCalibrationTimeNs = 2'000'000;  // 2 ms

// The noise seed of every board (hrxsim_set_noise_seed, 0 after loading); used and changed
// with the simulator's lock held.
void setNoiseSeed(uint64_t seed);
// What makes the noise of a channel differ from every other channel's: the board's serial
// number, the channel and the noise seed.
uint64_t channelSeed(uint32_t serial, int channel);

}  // namespace hrx::sim
