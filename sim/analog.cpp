// Analog signals, sample coding and calibration figures.
#include "analog.h"

#include <cfloat>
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

// sin(2 pi turns) for turns in [0, 1): folded onto a quarter turn by the sine's symmetries
// and summed as its Taylor series to x^19, within 1e-15 of the true value. One function for
// single values and for blocks, so that both give the same samples; inline and free of library
// calls, so that a block's loop is a straight run of arithmetic.
inline double sineOfTurns(double turns) {
    // Every value is worked out and then chosen, with no arithmetic under a condition, so
    // that the compiler can turn the choices into selects.
    const double back = turns - 1.0;
    const double r = turns >= 0.5 ? back : turns;  // [-1/2, 1/2)
    const double a = std::fabs(r);
    const double mirrored = 0.5 - a;
    const double x = kTwoPi * (a > 0.25 ? mirrored : a);  // sin(pi - x) = sin(x); x in [0, pi/2]
    const double x2 = x * x;
    double sum = 1.0 / 121645100408832000.0;  // 1/19!
    sum = sum * -x2 + 1.0 / 355687428096000.0;
    sum = sum * -x2 + 1.0 / 1307674368000.0;
    sum = sum * -x2 + 1.0 / 6227020800.0;
    sum = sum * -x2 + 1.0 / 39916800.0;
    sum = sum * -x2 + 1.0 / 362880.0;
    sum = sum * -x2 + 1.0 / 5040.0;
    sum = sum * -x2 + 1.0 / 120.0;
    sum = sum * -x2 + 1.0 / 6.0;
    sum = sum * -x2 + 1.0;
    const double s = x * sum;
    return std::copysign(s, r);
}

// The fraction of the signal's period reached at `ns`. The phase is formed from whole seconds
// and the rest apart, so that it stays exact for long runs.
inline double phaseAt(double frequency, uint64_t ns) {
    const double cycles = frequency * static_cast<double>(ns / 1'000'000'000ull) +
                          frequency * static_cast<double>(ns % 1'000'000'000ull) * 1e-9;
    return cycles - std::floor(cycles);
}

// Rounding in plain arithmetic, so that a block's loop has no library call: adding and taking
// away a power of two rounds to an integer in the current (default: nearest-even) rounding,
// exactly as floor and nearbyint give, where intermediates are plain doubles.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
inline double floorOf(double x) {
    constexpr double k2To52 = 4503599627370496.0;  // beyond it every double is an integer
    const double big = std::copysign(k2To52, x);
    const double rounded = (x + big) - big;
    const double nearest = std::fabs(x) < k2To52 ? rounded : x;
    const double below = nearest - 1.0;
    return nearest > x ? below : nearest;
}
inline double nearestOf(double x) {                  // for |x| below 2^51
    constexpr double kRounder = 6755399441055744.0;  // 1.5 * 2^52
    return (x + kRounder) - kRounder;
}
#else
inline double floorOf(double x) {
    return std::floor(x);
}
inline double nearestOf(double x) {
    return std::nearbyint(x);
}
#endif

// What sampleCode gives for a count not yet rounded.
inline int16_t codeOfCounts(double counts) {
    counts = counts > -32768.0 ? counts : -32768.0;  // NaN reads as the bottom of the scale
    counts = counts > 32767.0 ? 32767.0 : counts;
    return static_cast<int16_t>(static_cast<int32_t>(nearestOf(counts)));
}

// A processor with AVX2 runs the loops of the sine's samples four at a time: the same
// operations in the same order (and no fused multiply-add), so every processor gives the same
// samples. This file is compiled without trapping math, which lets the loops' choices become
// selects.
//
// The clones' resolver runs while the loader relocates the program, before a sanitizer's
// runtime has started; a sanitizer instruments it all the same (ThreadSanitizer's entry hook
// then crashes the program before main), so sanitized and fuzzing builds take the plain loop.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(coverage_sanitizer)
#define HRX_SIM_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define HRX_SIM_SANITIZED 1
#endif
// A build with HRX_SIM_PLAIN_LOOPS takes the plain loop everywhere (to measure it on a
// processor that has AVX2).
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__has_attribute) && \
    !defined(HRX_SIM_SANITIZED) && !defined(HRX_SIM_PLAIN_LOOPS)
#if __has_attribute(target_clones)
#define HRX_SIM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef HRX_SIM_VECTOR_CLONES
#define HRX_SIM_VECTOR_CLONES
#endif

// Samples k = 0 to n - 1 of a sine within one second of simulator time: `seconds` is the
// frequency times the whole seconds, `first` the nanoseconds past them of sample 0 and `step`
// the period, all integers below 2^53 and so exact in a double; each phase is then the one
// phaseAt gives.
HRX_SIM_VECTOR_CLONES void sineRun(double frequency, double amplitude, double offset, double gain,
                                   double seconds, double first, double step, int n, int16_t* out) {
    for (int k = 0; k < n; ++k) {
        const double cycles = seconds + frequency * (first + k * step) * 1e-9;
        const double v = offset + amplitude * sineOfTurns(cycles - floorOf(cycles));
        out[k] = codeOfCounts(v * gain * 3276.8);
    }
}

}  // namespace

double AnalogOutput::volts() const {
    if (options & 2) return code * 10.0 / 65536.0;
    return static_cast<int16_t>(code) * 10.0 / 32768.0;
}

double Signal::volts(uint64_t ns, uint64_t seed) const {
    if (source) return source->volts();
    const double phase = phaseAt(frequency, ns);
    switch (shape) {
        case HRXSIM_SIGNAL_SINE:
            return offset + amplitude * sineOfTurns(phase);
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

void Signal::sampleBlock(uint64_t start, uint64_t period, uint32_t count, uint64_t seed, int range,
                         int16_t* out) const {
    const double gain = rangeGain(range);
    if (source || shape != HRXSIM_SIGNAL_SINE) {
        for (uint32_t k = 0; k < count; ++k)
            out[k] = sampleCode(volts(start + k * period, seed), range);
        return;
    }
    // A second at a time: within one, the whole seconds' part of the phase stays.
    constexpr uint64_t kSecond = 1'000'000'000ull;
    uint32_t done = 0;
    while (done < count) {
        const uint64_t t = start + done * period;
        const uint64_t rest = t % kSecond;
        const uint64_t inSecond = (kSecond - rest + period - 1) / period;
        const int n = static_cast<int>(std::min<uint64_t>(count - done, inSecond));
        sineRun(frequency, amplitude, offset, gain, frequency * static_cast<double>(t / kSecond),
                static_cast<double>(rest), static_cast<double>(period), n, out + done);
        done += static_cast<uint32_t>(n);
    }
}

uint64_t conversionTimeNs(int range) {
    static const uint64_t kTimes[4] = {23'000, 24'000, 100'000, 1'000'000};
    return kTimes[range & 3];
}

int32_t calibrationOffset(uint32_t serial, int range) {
    return static_cast<int32_t>(mix(serial * 4ull + static_cast<uint64_t>(range)) % 401) - 200;
}

namespace {
uint64_t gNoiseSeed = 0;
}  // namespace

void setNoiseSeed(uint64_t seed) {
    gNoiseSeed = seed;
}

uint64_t channelSeed(uint32_t serial, int channel) {
    // Seed 0 gives the noise of a simulator without a seed; each other seed moves every
    // channel's noise to another stream.
    return (static_cast<uint64_t>(serial) << 8) + static_cast<uint64_t>(channel) +
           gNoiseSeed * 0x9E3779B97F4A7C15ull;
}

uint32_t calibrationGain(uint32_t serial, int range) {
    const uint64_t h = mix(serial * 4ull + static_cast<uint64_t>(range)) >> 20;
    return 327680u + static_cast<uint32_t>(h % 2001) - 1000u;
}

}  // namespace hrx::sim
