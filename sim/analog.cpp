// Analog signals, sample coding and calibration figures.
#include "analog.h"

#include <cfenv>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Samples k = 0 to n - 1 of a sine within one second of simulator time: `seconds` is the
// frequency times the whole seconds, `first` the nanoseconds past them of sample 0 and `step`
// the period, all integers below 2^53 and so exact in a double; each phase is then the one
// phaseAt gives.
__attribute__((always_inline)) inline void sineLoop(double frequency, double amplitude,
                                                    double offset, double gain, double seconds,
                                                    double first, double step, int begin, int n,
                                                    int16_t* out) {
    for (int k = begin; k < n; ++k) {
        const double cycles = seconds + frequency * (first + k * step) * 1e-9;
        const double v = offset + amplitude * sineOfTurns(cycles - floorOf(cycles));
        out[k] = codeOfCounts(v * gain * 3276.8);
    }
}

// A processor with AVX2 runs that loop four samples at a time, one without it the SSE2 loop
// below, two at a time: the same operations on the same values (and no fused multiply-add),
// so every processor gives the same samples. This file is compiled without trapping math,
// which lets the loop's choices become selects.
//
// Sanitized and fuzzing builds keep to the SSE2 loop, so that their tests run it where the
// plain build runs the AVX2 form, and a build with HRX_SIM_PLAIN_LOOPS does too (to measure it
// on a processor that has AVX2).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(coverage_sanitizer)
#define HRX_SIM_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define HRX_SIM_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__has_attribute) && \
    !defined(HRX_SIM_SANITIZED) && !defined(HRX_SIM_PLAIN_LOOPS)
#if __has_attribute(target)
#define HRX_SIM_AVX2_LOOP 1
#endif
#endif

#ifdef HRX_SIM_AVX2_LOOP
__attribute__((target("avx2"))) void sineRunAvx2(double frequency, double amplitude, double offset,
                                                 double gain, double seconds, double first,
                                                 double step, int n, int16_t* out) {
    sineLoop(frequency, amplitude, offset, gain, seconds, first, step, 0, n, out);
}
#endif

#if defined(__SSE2__) && defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
// Eight samples a pass, in four vectors side by side so that their chains of dependent
// operations overlap. Where every phase of the run is at least 0 and below 2^51 and rounding
// is to nearest (else, and for the last samples, the loop above), the phase's fraction is
// formed without a floor: d = cycles - nearest(cycles) is exact and lies in [-1/2, 1/2]; it is
// the r of sineOfTurns, whose sign is the sine's, |d| folds onto a quarter turn as
// min(|d|, 1/2 - |d|), and the rest are sineOfTurns's operations in its order. (At a fraction of
// exactly 1/2, d may be +1/2 where r is -1/2: the sine is then 0 with either sign, and so is
// the sample.)
void sineRunSse2(double frequency, double amplitude, double offset, double gain, double seconds,
                 double first, double step, int n, int16_t* out) {
    int k = 0;
    const bool exactFolds = frequency >= 0 && seconds >= 0 &&
                            seconds + frequency * (first + n * step) * 1e-9 < 0x1p51 &&
                            std::fegetround() == FE_TONEAREST;
    if (exactFolds) {
        const __m128d f = _mm_set1_pd(frequency), nano = _mm_set1_pd(1e-9),
                      sec = _mm_set1_pd(seconds), rounder = _mm_set1_pd(0x1p52),
                      half = _mm_set1_pd(0.5), twoPi = _mm_set1_pd(kTwoPi),
                      signBit = _mm_set1_pd(-0.0), amp = _mm_set1_pd(amplitude),
                      off = _mm_set1_pd(offset), g = _mm_set1_pd(gain), scale = _mm_set1_pd(3276.8),
                      bottom = _mm_set1_pd(-32768.0), top = _mm_set1_pd(32767.0),
                      twoSteps = _mm_set1_pd(2 * step);
        static const double kTerms[] = {1.0 / 355687428096000.0,
                                        1.0 / 1307674368000.0,
                                        1.0 / 6227020800.0,
                                        1.0 / 39916800.0,
                                        1.0 / 362880.0,
                                        1.0 / 5040.0,
                                        1.0 / 120.0,
                                        1.0 / 6.0,
                                        1.0};
        constexpr int kVectors = 4;
        __m128d t = _mm_set_pd(first + step, first);
        for (; k + 2 * kVectors <= n; k += 2 * kVectors) {
            __m128d sign[kVectors], x[kVectors], minusX2[kVectors], sum[kVectors];
            for (int j = 0; j < kVectors; ++j) {
                const __m128d cycles = _mm_add_pd(sec, _mm_mul_pd(_mm_mul_pd(f, t), nano));
                t = _mm_add_pd(t, twoSteps);
                const __m128d d =
                    _mm_sub_pd(cycles, _mm_sub_pd(_mm_add_pd(cycles, rounder), rounder));
                sign[j] = _mm_and_pd(d, signBit);
                const __m128d a = _mm_andnot_pd(signBit, d);
                x[j] = _mm_mul_pd(twoPi, _mm_min_pd(a, _mm_sub_pd(half, a)));
                minusX2[j] = _mm_xor_pd(_mm_mul_pd(x[j], x[j]), signBit);
                sum[j] = _mm_set1_pd(1.0 / 121645100408832000.0);  // 1/19!
            }
            for (const double term : kTerms) {
                const __m128d c = _mm_set1_pd(term);
                for (int j = 0; j < kVectors; ++j)
                    sum[j] = _mm_add_pd(_mm_mul_pd(sum[j], minusX2[j]), c);
            }
            __m128i codes[kVectors];
            for (int j = 0; j < kVectors; ++j) {
                const __m128d sine = _mm_xor_pd(_mm_mul_pd(x[j], sum[j]), sign[j]);
                const __m128d v = _mm_add_pd(off, _mm_mul_pd(amp, sine));
                const __m128d counts = _mm_mul_pd(_mm_mul_pd(v, g), scale);
                // Clipped first (NaN to the bottom), so the 32-bit codes pack without change.
                codes[j] = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(counts, bottom), top));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_packs_epi32(_mm_unpacklo_epi64(codes[0], codes[1]),
                                             _mm_unpacklo_epi64(codes[2], codes[3])));
        }
    }
    sineLoop(frequency, amplitude, offset, gain, seconds, first, step, k, n, out);
}
#define HRX_SIM_SSE2_LOOP 1
#endif

void sineRun(double frequency, double amplitude, double offset, double gain, double seconds,
             double first, double step, int n, int16_t* out) {
#ifdef HRX_SIM_AVX2_LOOP
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return sineRunAvx2(frequency, amplitude, offset, gain, seconds, first, step, n, out);
#endif
#ifdef HRX_SIM_SSE2_LOOP
    sineRunSse2(frequency, amplitude, offset, gain, seconds, first, step, n, out);
#else
    sineLoop(frequency, amplitude, offset, gain, seconds, first, step, 0, n, out);
#endif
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
