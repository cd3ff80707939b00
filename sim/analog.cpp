// Analog signals, sample coding and calibration figures.
#include "analog.h"

#include <cmath>

#include "hrxsim.h"

namespace hrx::sim {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

double AnalogOutput::volts() const {
    if (options & 2) return code * 10.0 / 65536.0;
    return static_cast<int16_t>(code) * 10.0 / 32768.0;
}

double Signal::volts(uint64_t ns, uint64_t seed) const {
    if (source) return source->volts();
    // The phase is formed from whole seconds and the rest apart, so that it stays exact for
    // long runs.
    const double cycles = frequency * static_cast<double>(ns / 1'000'000'000ull) +
                          frequency * static_cast<double>(ns % 1'000'000'000ull) * 1e-9;
    const double phase = cycles - std::floor(cycles);
    switch (shape) {
        case HRXSIM_SIGNAL_SINE:
            return offset + amplitude * std::sin(kTwoPi * phase);
        case HRXSIM_SIGNAL_SQUARE:
            return offset + (phase < 0.5 ? amplitude : -amplitude);
        case HRXSIM_SIGNAL_RAMP:
            return offset + amplitude * (2.0 * phase - 1.0);
        case HRXSIM_SIGNAL_NOISE: {
            const uint64_t h = mix(mix(seed) ^ ns);
            const double u = static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
            return offset + amplitude * (2.0 * u - 1.0);
        }
        default:
            return offset;
    }
}

double rangeGain(int range) {
    static const double kGains[4] = {1, 10, 100, 1000};
    return kGains[range & 3];
}

int16_t sampleCode(double volts, int range) {
    const double counts = std::nearbyint(volts * rangeGain(range) * 3276.8);
    if (!(counts > -32768.0)) return -32768;  // NaN reads as the bottom of the scale
    if (counts > 32767.0) return 32767;
    return static_cast<int16_t>(counts);
}

uint64_t conversionTimeNs(int range) {
    static const uint64_t kTimes[4] = {23'000, 24'000, 100'000, 1'000'000};
    return kTimes[range & 3];
}

int32_t calibrationOffset(uint32_t serial, int range) {
    return static_cast<int32_t>(mix(serial * 4ull + static_cast<uint64_t>(range)) % 401) - 200;
}

uint32_t calibrationGain(uint32_t serial, int range) {
    const uint64_t h = mix(serial * 4ull + static_cast<uint64_t>(range)) >> 20;
    return 327680u + static_cast<uint32_t>(h % 2001) - 1000u;
}

}  // namespace hrx::sim
