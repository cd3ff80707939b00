// Analog I/O from the API: single samples of known signals, calibration, outputs looped back,
// block acquisition.
#include <cmath>

#include "e2e.h"

namespace e2e {
namespace {

constexpr double kPi = 3.14159265358979323846;  // M_PI is not standard C++

// Gives the count expected for a voltage. One volt at gain 1 is 3276.8 counts, so 10 V is full
// scale, and values beyond 16 bits clip. For example 1.25 V in range 0 gives 4096, 0.3 V in range
// 1 gives 9830.4 and rounds to 9830, and 12 V in range 0 would be 39322 and clips to 32767. The
// range indexes the gain table unchecked, so it must be 0 to 3.
int16_t coded(double volts, int range) {
    const double gains[] = {1, 10, 100, 1000};
    double counts = std::nearbyint(volts * gains[range] * 3276.8);
    if (counts > 32767) counts = 32767;
    if (counts < -32768) counts = -32768;
    return static_cast<int16_t>(counts);
}

// Holds ADC board 0 and its analog input record open for each test. The pointers start null
// because TearDown also runs when an assertion in SetUp fails, and deleting a null pointer does
// nothing.
class AnalogE2e : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        adc_ = new Board(HRX_BOARD_ADC, 0);
        ASSERT_EQ(adc_->status, HRX_OK);
        ai_ = new Device(*adc_, HRX_DEVICE_AIN, 0, 0);
        ASSERT_EQ(ai_->status, HRX_OK);
    }
    void TearDown() override {
        // The device goes before the board, since its destructor closes a record that was opened
        // through that board.
        delete ai_;
        delete adc_;
        E2eTest::TearDown();
    }
    Board* adc_ = nullptr;
    Device* ai_ = nullptr;
};

TEST_F(AnalogE2e, SingleSamplesOfAKnownSignalFollowTheCoding) {
    // The rows take in both signs, all four ranges and one overload. In range 3, 0.0099 V is
    // amplified to 9.9 V and codes as 32440, just inside the scale, while the last row clips.
    const struct {
        double volts;
        uint8_t range;
    } cases[] = {{1.25, 0}, {-7.5, 0}, {0.3, 1}, {-0.04, 2}, {0.0099, 3}, {12.0, 0}};
    for (const auto& c : cases) {
        hrxsim_set_signal("ADC0", 9, HRXSIM_SIGNAL_CONSTANT, 0, c.volts, 0);
        int16_t sample = 0;
        ASSERT_EQ(HRXReadPortAin(&ai_->d, 9, c.range, 0, &sample), HRX_OK);
        EXPECT_EQ(sample, coded(c.volts, c.range)) << c.volts << " V, range " << int(c.range);
    }
    // Differential: channel 1 against channel 9.
    hrxsim_set_signal("ADC0", 1, HRXSIM_SIGNAL_CONSTANT, 0, 2.0, 0);
    // The reading is channel 1 minus channel 9, here 2.0 - 0.5 = 1.5 V, or 4915 counts. The 1
    // passed before the sample pointer selects this mode.
    hrxsim_set_signal("ADC0", 9, HRXSIM_SIGNAL_CONSTANT, 0, 0.5, 0);
    int16_t sample = 0;
    ASSERT_EQ(HRXReadPortAin(&ai_->d, 1, 0, 1, &sample), HRX_OK);
    EXPECT_EQ(sample, coded(1.5, 0));
}

// Voltages whose count falls exactly half-way between two codes round to the even one, in a
// single conversion and in blocks (of a constant and of a sine of amplitude 0, which take the
// block's own loop), on every build: extended precision in the arithmetic would round some of
// them away from zero.
TEST_F(AnalogE2e, ExactHalfCountsRoundToTheEvenCode) {
    const struct {
        double volts;  // (code +- 0.5) * 10 V / 32768 / gain, exact in binary
        uint8_t range;
        int16_t code;
    } cases[] = {
        {0.000152587890625, 0, 0},       {0.000457763671875, 0, 2},  {0.000762939453125, 0, 2},
        {-0.000762939453125, 0, -2},     {0.001068115234375, 0, 4},  {4.999542236328125, 0, 16382},
        {-4.999542236328125, 0, -16382}, {0.0000762939453125, 1, 2}, {-0.0000762939453125, 1, -2}};
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    ASSERT_EQ(HRXAcquireAPacer(&adc_->id), HRX_OK);
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 2 * 8), HRX_OK);
    for (const auto& c : cases) {
        for (int shape : {HRXSIM_SIGNAL_CONSTANT, HRXSIM_SIGNAL_SINE}) {
            SCOPED_TRACE(testing::Message() << c.volts << " V, range " << int(c.range)
                                            << (shape == HRXSIM_SIGNAL_SINE ? ", sine" : ""));
            hrxsim_set_signal("ADC0", 9, shape, 0, c.volts, 50.0);
            int16_t sample = 0;
            ASSERT_EQ(HRXReadPortAin(&ai_->d, 9, c.range, 0, &sample), HRX_OK);
            EXPECT_EQ(sample, c.code);
            ASSERT_EQ(HRXReadBlockAin(&adc_->id, &ai_->d, 9, c.range, 0, buffer, 8, 1000), HRX_OK);
            const int16_t* samples = reinterpret_cast<const int16_t*>(buffer->data);
            for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[i], c.code) << "block sample " << i;
        }
    }
    HRXReleaseAPacer(&adc_->id);
    HRXRelease(&buffer);
}

TEST_F(AnalogE2e, ASineIsSampledAtTheConversionsTime) {
    // In this mode a wait moves the virtual clock on by itself, so the blocking read can finish
    // and its duration can be checked to the nanosecond.
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    hrxsim_set_signal("ADC0", 0, HRXSIM_SIGNAL_SINE, 4.0, 1.0, 50.0);
    for (int i = 0; i < 5; ++i) {
        const uint64_t when = hrxsim_now_ns();  // the input is held when the conversion starts
        int16_t expected = 0;
        hrxsim_channel_sample("ADC0", 0, 0, 0, when, nullptr, &expected);
        int16_t sample = 0;
        ASSERT_EQ(HRXReadPortAin(&ai_->d, 0, 0, 0, &sample), HRX_OK);
        EXPECT_EQ(sample, expected);
        EXPECT_EQ(hrxsim_now_ns(), when + 23'000);  // and completes after its conversion time
        // With the 23 us conversion the readings are 3.023 ms apart. The sine's period is 20 ms,
        // so the five readings fall at different phases.
        hrxsim_advance_us(3'000);
    }
}

TEST_F(AnalogE2e, AutoCalibrationHandsBackTheBoardsFigures) {
    for (uint8_t range = 0; range < 4; ++range) {
        int32_t offset = 0;
        uint32_t gain = 0;
        ASSERT_EQ(hrxsim_get_calibration("ADC0", range, &offset, &gain), HRXSIM_OK);
        int16_t cal1 = 0;
        uint16_t cal2 = 0;
        ASSERT_EQ(HRXAutoCalAin(&ai_->d, range, &cal1, &cal2), HRX_OK);
        // The API hands back a tenth of the simulator's figures. Integer division drops the
        // remainder towards zero, for a negative offset too.
        EXPECT_EQ(cal1, offset / 10);
        EXPECT_EQ(cal2, gain / 10);
        // This pins the size of the gain as well, which the comparison with the simulator's own
        // figure cannot do.
        EXPECT_NEAR(cal2, 32768, 100);
    }
    int16_t cal1 = 0;
    uint16_t cal2 = 0;
    // Ranges run from 0 to 3, so 4 is the first value to be refused.
    EXPECT_EQ(HRXAutoCalAin(&ai_->d, 4, &cal1, &cal2), HRXERR_INVALID_GAIN_VALUE);
}

TEST_F(AnalogE2e, AnAnalogOutputLoopedToAnInputIsMeasured) {
    ASSERT_EQ(hrxsim_wire_analog("ADC0_AO03", "ADC0", 12), HRXSIM_OK);
    ASSERT_EQ(HRXInitAOutModes(&adc_->id, 0, 1, 1, 1, 2), HRX_OK);  // output 3 unipolar
    Device out(*adc_, HRX_DEVICE_AOUT, 0, 3);
    ASSERT_EQ(out.status, HRX_OK);
    ASSERT_EQ(HRXWritePort16(&out.d, 0x8000), HRX_OK);  // 5 V
    int16_t sample = 0;
    ASSERT_EQ(HRXReadPortAin(&ai_->d, 12, 0, 0, &sample), HRX_OK);
    // Half of the unipolar 10 V span is 5 V, and the input codes that as 5 * 3276.8 = 16384.
    EXPECT_EQ(sample, 16384);
    HRXSIM_AOUT_STATE s{};
    hrxsim_get_aout("ADC0_AO03", &s);
    // This is the 2 given as the last argument of HRXInitAOutModes.
    EXPECT_EQ(s.options, 2);
    EXPECT_DOUBLE_EQ(s.volts, 5.0);
}

TEST_F(AnalogE2e, APacedBlockGivesTheSignalAtEachSampleTime) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    // Amplitude 2.0 around offset 0.5 makes the two levels 2.5 V and -1.5 V. At 1000 Hz and one
    // sample every 100 us there are ten samples to a period.
    hrxsim_set_signal("ADC0", 6, HRXSIM_SIGNAL_SQUARE, 2.0, 0.5, 1000.0);
    ASSERT_EQ(HRXAcquireAPacer(&adc_->id), HRX_OK);
    HRXBUFFER* buffer = nullptr;
    // The buffer is sized in bytes and a sample takes two; the block read below counts samples.
    ASSERT_EQ(HRXAllocate(&buffer, 2 * 40), HRX_OK);
    // A period of 100 units: counter 2 counts 400 at 4 MHz, a sample every 100 us.
    const uint64_t start = hrxsim_now_ns();
    ASSERT_EQ(HRXReadBlockAin(&adc_->id, &ai_->d, 6, 0, 0, buffer, 40, 100), HRX_OK);
    EXPECT_EQ(buffer->count, 40u);
    EXPECT_EQ(hrxsim_now_ns(), start + 40 * 100'000ull);
    const int16_t* samples = reinterpret_cast<const int16_t*>(buffer->data);
    for (int i = 0; i < 40; ++i) {
        int16_t expected = 0;
        // The first sample comes one full period after the start, hence i + 1. The last one then
        // falls at 4 ms, which is also when the call returns.
        hrxsim_channel_sample("ADC0", 6, 0, 0, start + (i + 1) * 100'000ull, nullptr, &expected);
        EXPECT_EQ(samples[i], expected) << i;
        EXPECT_TRUE(expected == coded(2.5, 0) || expected == coded(-1.5, 0));
    }
    HRXSIM_COUNTER_STATE c2{};
    hrxsim_get_counter("ADC0_5402", &c2);
    // The divisor is still readable after the block has ended: the counter is parked by
    // HRXReleaseAPacer, not by the end of the read.
    EXPECT_EQ(c2.divisor, 400u);
    EXPECT_EQ(HRXReleaseAPacer(&adc_->id), HRX_OK);
    hrxsim_get_counter("ADC0_5402", &c2);
    EXPECT_EQ(c2.mode, 0);  // parked
    HRXRelease(&buffer);
}

TEST_F(AnalogE2e, ALongSineBlockGivesTheSignalAtEverySampleAcrossWholeSeconds) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    hrxsim_set_signal("ADC0", 3, HRXSIM_SIGNAL_SINE, 9.5, 0.25, 1234.5);
    ASSERT_EQ(HRXAcquireAPacer(&adc_->id), HRX_OK);
    // 1.15 s of samples every 23 us, from just before a whole second: the block is filled in
    // runs of its signal, and a run must not carry one second's phase into the next.
    constexpr uint32_t kSamples = 50'000;
    // Moves the clock to 1 ms before a whole second. Starting from 2 s keeps the unsigned
    // difference positive: with the clock at 0.9995 s, counting from 1 s would wrap below zero,
    // while this advances by 0.9995 s to 1.999 s. The block then crosses two whole seconds.
    ASSERT_EQ(hrxsim_advance_ns(2'000'000'000 - hrxsim_now_ns() % 1'000'000'000 - 1'000'000),
              HRXSIM_OK);
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 2 * kSamples), HRX_OK);
    const uint64_t start = hrxsim_now_ns();
    ASSERT_EQ(HRXReadBlockAin(&adc_->id, &ai_->d, 3, 0, 0, buffer, kSamples, 23), HRX_OK);
    ASSERT_EQ(buffer->count, kSamples);
    EXPECT_EQ(hrxsim_now_ns(), start + kSamples * 23'000ull);  // it ends with its last sample
    const int16_t* samples = reinterpret_cast<const int16_t*>(buffer->data);
    int mismatches = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        const uint64_t t = start + (i + 1) * 23'000ull;
        int16_t expected = 0;
        hrxsim_channel_sample("ADC0", 3, 0, 0, t, nullptr, &expected);
        // The same sample as a single reading gives, and within a count of the sine itself.
        const double turns = std::fmod(1234.5 * static_cast<double>(t % 2'000'000'000) * 1e-9, 1.0);
        const int16_t sine = coded(0.25 + 9.5 * std::sin(2 * kPi * turns), 0);
        if (samples[i] != expected || std::abs(samples[i] - sine) > 1) {
            // Reports the first five mismatches in detail; the total is checked after the loop, so
            // a broken block does not print thousands of lines.
            if (++mismatches <= 5) ADD_FAILURE() << "sample " << i << ": " << samples[i];
        }
    }
    EXPECT_EQ(mismatches, 0);
    HRXReleaseAPacer(&adc_->id);
    HRXRelease(&buffer);
}

TEST_F(AnalogE2e, AnUnpacedBlockRunsAtTheConvertersRate) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    hrxsim_set_signal("ADC0", 2, HRXSIM_SIGNAL_CONSTANT, 0, -0.25, 0);
    ASSERT_EQ(HRXAcquireAPacer(&adc_->id), HRX_OK);
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 2 * 16), HRX_OK);
    const uint64_t start = hrxsim_now_ns();
    // A period of 0 asks for no pacing, and the converter's own time then sets the rate. The test
    // acquires the pacer for this read as well.
    ASSERT_EQ(HRXReadBlockAin(&adc_->id, &ai_->d, 2, 2, 0, buffer, 16, 0), HRX_OK);
    EXPECT_EQ(hrxsim_now_ns(), start + 16 * 100'000ull);  // range 2 settles in 100 us
    const int16_t* samples = reinterpret_cast<const int16_t*>(buffer->data);
    EXPECT_EQ(samples[15], -32768);  // -0.25 V at gain 100 clips
    HRXReleaseAPacer(&adc_->id);
    HRXRelease(&buffer);
}

TEST_F(AnalogE2e, ConversionsInRealTimeCompleteWithoutTheTestWaitingForThem) {
    // The simulator's own thread completes them while HRXReadPortAin waits.
    for (int i = 0; i < 20; ++i) {
        // The sample starts at 1 so that the expected 0, the reading of a channel without a
        // signal, shows that the call stored a value.
        int16_t sample = 1;
        ASSERT_EQ(HRXReadPortAin(&ai_->d, static_cast<uint8_t>(i % 16), 0, 0, &sample), HRX_OK);
        EXPECT_EQ(sample, 0);
    }
}

}  // namespace
}  // namespace e2e
