// The analog board: single conversions and their coding, calibration, analog outputs and
// their loopback, and block acquisition into the caller's buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sim_fixture.h"

namespace hrx::simtest {
namespace {

// The documented coding: volts * gain * 32768 / 10, to the nearest count, clipped.
int16_t sampleFor(double volts, int range = 0) {
    // The index is the range number, 0 to 3, and is not checked. At range 0, 1.0 V gives 3276.8
    // counts, which rounds to 3277.
    const double gains[] = {1, 10, 100, 1000};
    const double counts = std::nearbyint(volts * gains[range] * 3276.8);
    // Clamping comes before the cast because converting a double outside the range of int16_t is
    // undefined. 10 V at range 0 gives 32768 counts, one too many, and becomes 32767.
    return static_cast<int16_t>(std::clamp(counts, -32768.0, 32767.0));
}

// Fixture for the tests on board ADC0. Conversions go through the driver's request interface and
// are compared with fixed codes, with sampleFor, or with what hrxsim_channel_sample works out for
// the same channel, range and time.
class AnalogTest : public SimTest {
protected:
    // One conversion, synchronously (the simulator's thread completes it).
    Result convert(uint8_t control, uint8_t range) {
        // The input is three bytes, the control byte first and the range last. The four-byte reply
        // holds a 16-bit status and then the 16-bit sample.
        return request(ai_, IOCTL_HRX_READ_PORT, {control, 0, range}, 4);
    }
    // Returns the code of one conversion on a channel. The check of r.ok is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    int16_t sample(int channel, int range, bool differential = false) {
        // The control byte has the channel in bits 4 to 7, the range in bits 2 and 3, and bit 0
        // set for 8-channel mode: channel 3 at range 0 in that mode is 0x31. The range goes out a
        // second time in its own byte, and the two must agree or the board answers with a gain
        // error.
        Result r = convert(static_cast<uint8_t>(channel << 4 | range << 2 | (differential ? 1 : 0)),
                           static_cast<uint8_t>(range));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(half(r.reply, 0), 0);
        return static_cast<int16_t>(half(r.reply, 2));
    }
    void SetUp() override {
        SimTest::SetUp();
        ai_ = open("ADC0_AI00", true);
    }
    // The handle is also listed in handles_, so a test that closes it itself must first take it
    // out of that list.
    HANDLE ai_ = nullptr;
};

TEST_F(AnalogTest, AConversionGoesPendingAndCompletesFromTheSimulatorsThread) {
    hrxsim_set_signal("ADC0", 2, HRXSIM_SIGNAL_CONSTANT, 0, 1.0, 0);
    Overlapped conversion(ai_, IOCTL_HRX_READ_PORT, {2 << 4, 0, 0}, 4);
    // The request must have been left pending by the call that started it; only then does the wait
    // below show that another thread completed it.
    ASSERT_TRUE(conversion.startedPending());
    ASSERT_TRUE(conversion.done(INFINITE));
    // Internal holds the final status, 0 for success, and InternalHigh the number of reply bytes:
    // two of status and two of sample.
    EXPECT_EQ(conversion.block().Internal, 0u);
    EXPECT_EQ(conversion.block().InternalHigh, 4u);
    EXPECT_EQ(half(conversion.reply(), 0), 0);
    EXPECT_EQ(static_cast<int16_t>(half(conversion.reply(), 2)), 3277);
}

TEST_F(AnalogTest, SamplesAreSigned16BitsOfTenVoltsOverTheGain) {
    const struct {
        double volts;
        int range;
        int16_t code;
    } cases[] = {
        {0.0, 0, 0},      {5.0, 0, 16384},   {-10.0, 0, -32768}, {10.0, 0, 32767},
        {-2.5, 0, -8192}, {0.5, 1, 16384},   {0.05, 2, 16384},   {0.005, 3, 16384},
        {1.0, 1, 32767},  {-0.2, 2, -32768}, {0.0001, 3, 328},
    };
    for (const auto& c : cases) {
        hrxsim_set_signal("ADC0", 5, HRXSIM_SIGNAL_CONSTANT, 0, c.volts, 0);
        EXPECT_EQ(sample(5, c.range), c.code) << c.volts << " V at range " << c.range;
        // The simulator's own calculation, which needs no request, must give the same code. Other
        // tests take it as their reference, so it is tied to fixed numbers here.
        int16_t expected = 0;
        hrxsim_channel_sample("ADC0", 5, c.range, 0, 0, nullptr, &expected);
        EXPECT_EQ(expected, c.code);
    }
}

// Channel 3 is read against channel 11: 2.0 V less 0.5 V is 1.5 V, or 4915 counts. Read without
// the mode bit, channel 11 still gives its own 0.5 V.
TEST_F(AnalogTest, EightChannelModeReadsAChannelAgainstTheOneEightAbove) {
    hrxsim_set_signal("ADC0", 3, HRXSIM_SIGNAL_CONSTANT, 0, 2.0, 0);
    hrxsim_set_signal("ADC0", 11, HRXSIM_SIGNAL_CONSTANT, 0, 0.5, 0);
    EXPECT_EQ(sample(3, 0, true), sampleFor(1.5));
    EXPECT_EQ(sample(11, 0), sampleFor(0.5));
}

TEST_F(AnalogTest, BadControlBytesAnswerWithAStatusAndNoConversion) {
    const struct {
        uint8_t control, range;
        uint16_t status;
    } cases[] = {
        {0x81, 0, HRXERR_INVALID_CHANNEL_NUMBER},  // channel 8 in 8-channel mode
        {0x04, 0, HRXERR_INVALID_GAIN_VALUE},      // range bits and range byte disagree
        {0x02, 0, HRXERR_INVALID_MODE_VALUE},
    };
    // The driver accepts these requests, so r.ok is true and the refusal is found in the status
    // half of the reply.
    for (const auto& c : cases) {
        Result r = convert(c.control, c.range);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(half(r.reply, 0), c.status) << int(c.control);
    }
    // Malformed requests fail as calls instead, with no status to read: 87 for an input one byte
    // short, 122 for a reply buffer too small for status and sample, and 1 for a write to an
    // analog input.
    EXPECT_EQ(request(ai_, IOCTL_HRX_READ_PORT, {0, 0}, 4).error, 87u);
    EXPECT_EQ(request(ai_, IOCTL_HRX_READ_PORT, {0, 0, 0}, 2).error, 122u);
    EXPECT_EQ(request(ai_, IOCTL_HRX_WRITE_PORT, {0}, 4).error, 1u);
}

TEST_F(AnalogTest, CalibrationReportsTheBoardsFigures) {
    int32_t offset = 0;
    uint32_t gain = 0;
    ASSERT_EQ(hrxsim_get_calibration("ADC0", 2, &offset, &gain), HRXSIM_OK);
    EXPECT_LE(std::abs(offset), 200);
    EXPECT_NEAR(gain, 327680u, 1000u);
    // The range sits in bits 2 and 3 of the single input byte, as in a conversion's control byte.
    // The reply is three 32-bit words: status, signed offset and gain, which must equal what the
    // simulator reports for range 2.
    Result r = request(ai_, IOCTL_HRX_AUTOCAL_AIN, {2 << 2}, 12);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(word(r.reply, 0), 0u);
    EXPECT_EQ(static_cast<int32_t>(word(r.reply, 4)), offset);
    EXPECT_EQ(word(r.reply, 8), gain);
    // Another board, other figures.
    ASSERT_EQ(hrxsim_add_board(HRXSIM_ADC, 1, 5551, 0), HRXSIM_OK);
    int32_t otherOffset = 0;
    uint32_t otherGain = 0;
    hrxsim_get_calibration("ADC1", 2, &otherOffset, &otherGain);
    // One differing figure is enough, since two boards may happen to share the other.
    EXPECT_TRUE(otherOffset != offset || otherGain != gain);
    Result bad = request(ai_, IOCTL_HRX_AUTOCAL_AIN, {0x14}, 12);
    EXPECT_EQ(word(bad.reply, 0), static_cast<uint32_t>(HRXERR_INVALID_GAIN_VALUE));
}

TEST_F(AnalogTest, AnalogOutputsTakeSixteenBitWritesAndTheirOptions) {
    // Taken as a signed number, 0xC000 is -16384, and -16384 * 10 / 32768 is the -5.0 V expected
    // below.
    Result w = request("ADC0_AO01", IOCTL_HRX_WRITE_PORT, le16(0xC000), 4);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(word(w.reply, 0), 0u);
    HRXSIM_AOUT_STATE s{};
    ASSERT_EQ(hrxsim_get_aout("ADC0_AO01", &s), HRXSIM_OK);
    EXPECT_EQ(s.code, 0xC000);
    EXPECT_DOUBLE_EQ(s.volts, -5.0);  // bipolar at power-up
    // An output takes exactly the two bytes of its code; one byte is refused. Reading back returns
    // the bare code, with no status before it.
    EXPECT_EQ(request("ADC0_AO01", IOCTL_HRX_WRITE_PORT, {1}, 4).error, 87u);
    Result back = request("ADC0_AO01", IOCTL_HRX_READ_PORT, {}, 2);
    EXPECT_EQ(half(back.reply, 0), 0xC000);
    // Output 1 unipolar, the others bipolar with a spare bit kept.
    EXPECT_EQ(configure("ADC0", IOCTL_HRX_INIT_AOUT_MODES, 0, 5, 2, 1, 1), 0u);
    // No new code has been written: the 0xC000 from before now stands for 49152 / 65536 of 10 V,
    // which is 7.5 V.
    hrxsim_get_aout("ADC0_AO01", &s);
    EXPECT_DOUBLE_EQ(s.volts, 7.5);
    hrxsim_get_aout("ADC0_AO00", &s);
    EXPECT_EQ(s.options, 5);
    EXPECT_EQ(configure("ADC0", IOCTL_HRX_INIT_AOUT_MODES, 0, 0, 1, 1, 3),
              static_cast<uint32_t>(HRXERR_ILLEGAL_COMBINATION));
    EXPECT_EQ(configure("ADC0", IOCTL_HRX_INIT_AOUT_MODES, 0, 1, 2, 1, 0),
              static_cast<uint32_t>(HRXERR_MISSING_OPTION));
}

TEST_F(AnalogTest, NoiseFollowsTheSeedAndTheResetPutsItBackTo0) {
    hrxsim_set_signal("ADC0", 2, HRXSIM_SIGNAL_NOISE, 5.0, 0.0, 0.0);
    hrxsim_set_signal("ADC0", 3, HRXSIM_SIGNAL_NOISE, 5.0, 0.0, 0.0);
    // Takes eight codes at the fixed times 0 to 7 ms. The time is an argument, so the same
    // instants can be sampled again after a change of seed, and equal vectors mean that the noise
    // depends on seed, channel and time and not on how often it was read.
    auto samples = [](int channel) {
        std::vector<int16_t> codes(8);
        for (int i = 0; i < 8; ++i)
            hrxsim_channel_sample("ADC0", channel, 0, 0, 1'000'000ull * i, nullptr, &codes[i]);
        return codes;
    };
    const auto unseeded = samples(2);
    EXPECT_NE(unseeded, samples(3));
    ASSERT_EQ(hrxsim_set_noise_seed(7), HRXSIM_OK);
    const auto seeded = samples(2);
    EXPECT_NE(seeded, unseeded);
    EXPECT_EQ(samples(2), seeded);
    ASSERT_EQ(hrxsim_set_noise_seed(0), HRXSIM_OK);
    EXPECT_EQ(samples(2), unseeded);
    hrxsim_set_noise_seed(7);
    hrxsim_reset(HRXSIM_SET_DEFAULT);
    // The signal is set up again so that the comparison rests on the seed alone, whatever the
    // reset does to a channel's signal.
    hrxsim_set_signal("ADC0", 2, HRXSIM_SIGNAL_NOISE, 5.0, 0.0, 0.0);
    EXPECT_EQ(samples(2), unseeded);
}

// Output and input use the same scale at range 0, so the code comes back unchanged: 0x2000 is
// 8192, or 2.5 V, and 2.5 * 3276.8 is 8192 again. An analog input is not accepted as the source of
// a wire.
TEST_F(AnalogTest, AnOutputWiredToAnInputIsReadBack) {
    ASSERT_EQ(hrxsim_wire_analog("ADC0_AO02", "ADC0", 7), HRXSIM_OK);
    ASSERT_TRUE(request("ADC0_AO02", IOCTL_HRX_WRITE_PORT, le16(0x2000), 4).ok);  // 2.5 V
    EXPECT_EQ(sample(7, 0), 8192);
    EXPECT_EQ(hrxsim_wire_analog("ADC0_AI00", "ADC0", 7), HRXSIM_ERR_NO_DEVICE);
}

TEST_F(AnalogTest, TheSignalOnAChannelReadsBackAsSetOrWired) {
    HRXSIM_SIGNAL_STATE s{};
    ASSERT_EQ(hrxsim_get_signal("ADC0", 4, &s), HRXSIM_OK);
    EXPECT_EQ(s.shape, HRXSIM_SIGNAL_CONSTANT);
    EXPECT_EQ(s.offset, 0.0);
    ASSERT_EQ(hrxsim_set_signal("ADC0", 4, HRXSIM_SIGNAL_SQUARE, 2.0, -1.0, 50.0), HRXSIM_OK);
    ASSERT_EQ(hrxsim_get_signal("ADC0", 4, &s), HRXSIM_OK);
    EXPECT_EQ(s.shape, HRXSIM_SIGNAL_SQUARE);
    EXPECT_EQ(s.wired, 0);
    EXPECT_EQ(s.amplitude, 2.0);
    EXPECT_EQ(s.offset, -1.0);
    EXPECT_EQ(s.frequency, 50.0);
    // Wiring takes the place of the square wave set above, which shows in the wired flag.
    ASSERT_EQ(hrxsim_wire_analog("ADC0_AO01", "ADC0", 4), HRXSIM_OK);
    ASSERT_EQ(hrxsim_get_signal("ADC0", 4, &s), HRXSIM_OK);
    EXPECT_EQ(s.wired, 1);
    // Channels run from 0 to 15, so 16 is the first one refused. A digital board has no signals
    // and answers as though there were no such board.
    EXPECT_EQ(hrxsim_get_signal("ADC0", 16, &s), HRXSIM_ERR_ARGUMENT);
    EXPECT_EQ(hrxsim_get_signal("PIO0", 0, &s), HRXSIM_ERR_NO_BOARD);
    EXPECT_EQ(hrxsim_get_signal("ADC0", 0, nullptr), HRXSIM_ERR_ARGUMENT);
}

// ---- Block acquisition, in virtual time ---------------------------------------------------

class BlockTest : public AnalogTest {
protected:
    // The caller's buffer starts with the size of its data area in bytes, then a sample count that
    // calloc leaves at 0, then room for 64 samples of two bytes. In virtual time samples are taken
    // only as a test advances the clock, so counts can be checked to the microsecond.
    void SetUp() override {
        AnalogTest::SetUp();
        hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
        buffer_ = static_cast<uint8_t*>(std::calloc(1, 8 + 2 * 64));
        const uint32_t size = 2 * 64;
        std::memcpy(buffer_, &size, 4);
    }
    // The buffer is freed after the base teardown, because a block still running when a test ends
    // early would write its samples into it.
    void TearDown() override {
        AnalogTest::TearDown();
        std::free(buffer_);
    }
    // Builds a block request. Mode 0 reads one channel at the pace of counter 2, mode 1 scans from
    // channel 0 up to the given one, and mode 2 runs at the converter's fastest rate; the flag
    // 0x80 goes with the modes other than 2.
    Bytes blockRequest(uint8_t mode, uint8_t control, uint32_t range, uint32_t samples,
                       uintptr_t address) {
        Bytes in = cat({Bytes{mode, control, 0, static_cast<uint8_t>(mode == 2 ? 0 : 0x80)},
                        le32(range), le32(static_cast<uint32_t>(address)), le32(samples)});
        // The first 16 bytes carry the low half of the buffer address. Where the request is
        // larger, the high half follows at the end; the widening to 64 bits keeps the shift by 32
        // defined when a pointer has only 32 bits.
        if (HRX_BLOCK_AIN_REQUEST_SIZE > 16)
            in = cat({in, le32(static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32))});
        return in;
    }
    // Reads the count the driver keeps in the buffer's second word, in samples and not bytes.
    uint32_t count() const { return word(Bytes(buffer_ + 4, buffer_ + 8), 0); }
    int16_t at(int i) const {
        return static_cast<int16_t>(buffer_[8 + 2 * i] | buffer_[9 + 2 * i] << 8);
    }
    uint8_t* buffer_ = nullptr;
};

TEST_F(BlockTest, PacedBlockTakesEachSampleAtItsClockEdgeAndCountGrows) {
    hrxsim_set_signal("ADC0", 4, HRXSIM_SIGNAL_RAMP, 5.0, 0.0, 100.0);  // 10 ms ramp
    // Counter 2 divides 4 MHz by 400: a sample every 100 us.
    ASSERT_EQ(program("ADC0_5402", 0x34, 400, 0), 0u);
    // Brings time to a multiple of the ramp's 10 ms period. Already on a multiple, it moves on by
    // one whole period, which starts the ramp just the same.
    hrxsim_advance_ns(10'000'000 - hrxsim_now_ns() % 10'000'000);  // the ramp starts again
    const uint64_t start = hrxsim_now_ns();
    Overlapped block(ai_, IOCTL_HRX_READ_BLOCK_AIN,
                     blockRequest(0, 4 << 4, 0, 10, reinterpret_cast<uintptr_t>(buffer_)), 4);
    ASSERT_TRUE(block.startedPending());
    // Edges fall at 100, 200 and 300 us, so three samples are in the buffer although the request
    // has not completed. The 650 us that follow reach the tenth edge at exactly 1000 us.
    ASSERT_EQ(hrxsim_advance_us(350), HRXSIM_OK);
    EXPECT_EQ(count(), 3u);
    EXPECT_FALSE(block.done());
    ASSERT_EQ(hrxsim_advance_us(650), HRXSIM_OK);
    ASSERT_TRUE(block.done());
    EXPECT_EQ(word(block.reply(), 0), 0u);
    EXPECT_EQ(count(), 10u);
    for (int i = 0; i < 10; ++i) {
        int16_t expected = 0;
        // The first sample is taken one full period after the start, not at the start, hence i +
        // 1.
        hrxsim_channel_sample("ADC0", 4, 0, 0, start + (i + 1) * 100'000ull, nullptr, &expected);
        EXPECT_EQ(at(i), expected) << "sample " << i;
    }
    // The ramp climbs from -5 V by 1 V per ms, so it is at -4.9 V after 0.1 ms and at -4.0 V after
    // 1 ms.
    EXPECT_EQ(at(0), sampleFor(-4.9));
    EXPECT_EQ(at(9), sampleFor(-4.0));
}

// A block of a sine is worked out in vector loops; every sample must be the one a single
// conversion at its time gives, across a whole second and where the sine clips.
TEST_F(BlockTest, ABlockOfASineHoldsTheSamplesOfSingleConversionsAtTheSameTimes) {
    struct Case {
        double amplitude, offset, frequency;
        uint8_t range;
        uint16_t periodUs;
    };
    const Case cases[] = {{5.0, 0.0, 1000.0, 0, 25},   {9.99, -0.5, 333.3, 0, 23},
                          {0.8, 0.1, 12345.6, 1, 25},  {2.0, 1.0, 0.5, 0, 40},
                          {0.004, 0.0, 50.0, 3, 1000}, {7.0, 0.0, -440.0, 0, 25},
                          {10.0, 0.0, 20000.0, 0, 25}, {3.0, 0.0, 1e12, 0, 25}};
    constexpr uint32_t kSamples = 6003;  // a few past a whole pass of the loops
    std::vector<uint8_t> buffer(8 + 2 * kSamples);
    const uint32_t size = 2 * kSamples;
    std::memcpy(buffer.data(), &size, 4);
    for (const Case& c : cases) {
        const uint64_t period = c.periodUs * 1000ull;
        // The counter gets four ticks of its 4 MHz clock for each microsecond: 25 us is 100 ticks,
        // and the longest period, 1000 us, is 4000, which fits the 16-bit count.
        ASSERT_EQ(program("ADC0_5402", 0x34, static_cast<uint16_t>(c.periodUs * 4), 0), 0u);
        hrxsim_set_signal("ADC0", 5, HRXSIM_SIGNAL_SINE, c.amplitude, c.offset, c.frequency);
        // The block runs across the next whole second.
        const uint64_t second = 1'000'000'000;
        hrxsim_advance_ns(2 * second - hrxsim_now_ns() % second - period * kSamples / 2);
        const uint64_t start = hrxsim_now_ns();
        Overlapped block(ai_, IOCTL_HRX_READ_BLOCK_AIN,
                         blockRequest(0, static_cast<uint8_t>(5 << 4 | c.range << 2), c.range,
                                      kSamples, reinterpret_cast<uintptr_t>(buffer.data())),
                         4);
        ASSERT_TRUE(block.startedPending()) << c.frequency << " Hz";
        ASSERT_EQ(hrxsim_advance_ns(period * kSamples), HRXSIM_OK);
        ASSERT_TRUE(block.done());
        int wrong = 0;
        for (uint32_t i = 0; i < kSamples; ++i) {
            int16_t expected = 0;
            hrxsim_channel_sample("ADC0", 5, c.range, 0, start + (i + 1) * period, nullptr,
                                  &expected);
            const auto got = static_cast<int16_t>(buffer[8 + 2 * i] | buffer[9 + 2 * i] << 8);
            // The counter goes up only on a mismatch, and just the first three are printed; the
            // total is checked after the loop, so a wholly wrong block does not produce thousands
            // of messages.
            if (got != expected && ++wrong <= 3)
                ADD_FAILURE() << c.frequency << " Hz: sample " << i << " is " << got
                              << ", a conversion gives " << expected;
        }
        EXPECT_EQ(wrong, 0) << c.frequency << " Hz";
    }
}

TEST_F(BlockTest, AutoSelectScansChannelsUpToTheGivenOneAndModeTwoRunsAtTheFastestRate) {
    for (int ch = 0; ch < 3; ++ch)
        hrxsim_set_signal("ADC0", ch, HRXSIM_SIGNAL_CONSTANT, 0, ch + 1.0, 0);
    ASSERT_EQ(program("ADC0_5402", 0x34, 400, 0), 0u);
    Overlapped scan(ai_, IOCTL_HRX_READ_BLOCK_AIN,
                    blockRequest(1, 2 << 4, 0, 7, reinterpret_cast<uintptr_t>(buffer_)), 4);
    hrxsim_advance_us(700);
    ASSERT_TRUE(scan.done());
    // Sample i comes from channel i % 3. Seven samples make two full scans and then channel 0 once
    // more, so a block may end in the middle of a scan.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(at(i), sampleFor(i % 3 + 1.0)) << i;

    Overlapped fast(ai_, IOCTL_HRX_READ_BLOCK_AIN,
                    blockRequest(2, 1 << 4 | 1 << 2, 1, 4, reinterpret_cast<uintptr_t>(buffer_)),
                    4);
    // Four conversions of 24 us take 96 us. The block must still be pending at 95 us and done at
    // 96, whatever counter 2 is set to.
    hrxsim_advance_us(4 * 24 - 1);  // range 1 converts every 24 us
    EXPECT_FALSE(fast.done());
    hrxsim_advance_us(1);
    EXPECT_TRUE(fast.done());
    EXPECT_EQ(at(3), 32767);  // 2 V at gain 10 clips
}

// These blocks are accepted as requests but answered at once with a status. 65 samples need 130
// bytes where the buffer has 128, and the mode 0 case has to run before the counter is programmed
// further down.
TEST_F(BlockTest, BlockRequestsThatCannotRunAreAnsweredAtOnce) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer_);
    const struct {
        Bytes in;
        uint32_t status;
    } cases[] = {
        {blockRequest(3, 0, 0, 1, address), HRXERR_INVALID_MODE_VALUE},
        {blockRequest(2, 0x04, 0, 1, address), HRXERR_INVALID_GAIN_VALUE},
        {blockRequest(2, 0x91, 0, 1, address), HRXERR_INVALID_CHANNEL_NUMBER},
        {blockRequest(2, 0, 0, 65, address), HRXERR_BUFFER_TOO_SMALL},
        {blockRequest(0, 0, 0, 1, address), HRXERR_INVALID_SAMPLE_FREQ},  // counter 2 idle
    };
    for (const auto& c : cases) {
        Result r = request(ai_, IOCTL_HRX_READ_BLOCK_AIN, c.in, 4);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(word(r.reply, 0), c.status);
    }
    // 40 ticks at 4 MHz are 10 us, less than the 23 us a conversion takes at range 0.
    ASSERT_EQ(program("ADC0_5402", 0x34, 40, 0), 0u);  // 10 us: faster than the converter
    EXPECT_EQ(
        word(request(ai_, IOCTL_HRX_READ_BLOCK_AIN, blockRequest(0, 0, 0, 1, address), 4).reply, 0),
        static_cast<uint32_t>(HRXERR_INVALID_SAMPLE_FREQ));
    // A null buffer address and an input one byte short fail the call itself, with 998 and 87, and
    // carry no status.
    EXPECT_EQ(request(ai_, IOCTL_HRX_READ_BLOCK_AIN, blockRequest(2, 0, 0, 1, 0), 4).error, 998u);
    EXPECT_EQ(
        request(ai_, IOCTL_HRX_READ_BLOCK_AIN, Bytes(HRX_BLOCK_AIN_REQUEST_SIZE - 1, 0), 4).error,
        87u);
    // None of the refused blocks may have touched the caller's count or left a request behind.
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(hrxsim_pending_count(), 0);
}

TEST_F(BlockTest, ABufferAddressThatIsNotWritableMemoryIsRefused) {
    const long page = sysconf(_SC_PAGESIZE);
    void* none = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* readOnly = static_cast<uint8_t*>(
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(none, MAP_FAILED);
    ASSERT_NE(readOnly, MAP_FAILED);
    const uint32_t size = 64;
    // The size has to be written while the page is still writable. With 64 bytes declared, four
    // samples would fit, so the refusal can only come from the page's protection.
    std::memcpy(readOnly, &size, 4);
    ASSERT_EQ(mprotect(readOnly, page, PROT_READ), 0);
    for (void* address : {none, static_cast<void*>(readOnly)}) {
        Result r = request(ai_, IOCTL_HRX_READ_BLOCK_AIN,
                           blockRequest(2, 0, 0, 4, reinterpret_cast<uintptr_t>(address)), 4);
        EXPECT_EQ(r.error, 998u);
    }
    munmap(none, page);
    munmap(readOnly, page);
}

TEST_F(BlockTest, TheConverterIsBusyDuringABlock) {
    Overlapped block(ai_, IOCTL_HRX_READ_BLOCK_AIN,
                     blockRequest(2, 0, 0, 4, reinterpret_cast<uintptr_t>(buffer_)), 4);
    ASSERT_TRUE(block.startedPending());
    // The busy converter must answer at once. Were this conversion to wait its turn, the call
    // would never return, since nothing advances virtual time meanwhile.
    Result conversion = request(ai_, IOCTL_HRX_READ_PORT, {0, 0, 0}, 4);
    EXPECT_EQ(half(conversion.reply, 0), HRXERR_STILL_ACQUIRING);
    hrxsim_advance_us(100);
    EXPECT_TRUE(block.done());
}

// The block ends with its device: its samples stop, it completes cancelled, and the converter
// it held is free for the next conversion at once.
TEST_F(BlockTest, ClosingTheDeviceStopsTheBlockAndFreesTheConverter) {
    HANDLE ai = ai_;
    std::unique_ptr<Overlapped> block(
        new Overlapped(ai, IOCTL_HRX_READ_BLOCK_AIN,
                       blockRequest(2, 0, 0, 64, reinterpret_cast<uintptr_t>(buffer_)), 4));
    hrxsim_advance_us(50);
    EXPECT_EQ(count(), 2u);
    // The handle leaves the fixture's list before it is closed here, so that the teardown does not
    // close it a second time.
    handles_.erase(std::find(handles_.begin(), handles_.end(), ai));
    CloseHandle(ai);
    ASSERT_TRUE(block->done());
    EXPECT_EQ(block->block().Internal, 0xC0000120u);  // STATUS_CANCELLED
    EXPECT_EQ(hrxsim_pending_count(), 0);

    Overlapped conversion(open("ADC0_AI00", true), IOCTL_HRX_READ_PORT, {0, 0, 0}, 4);
    // A converter still held by the block would answer at once with a status instead of leaving
    // this conversion pending.
    ASSERT_TRUE(conversion.startedPending());
    hrxsim_advance_us(23);  // a conversion's time at range 0, as on an idle board
    EXPECT_TRUE(conversion.done());
    // The count has stayed at 2 although time moved on: the closed block stored nothing more.
    EXPECT_EQ(count(), 2u);
}

}  // namespace
}  // namespace hrx::simtest
