// The analog devices of an ADC board: the input group (single conversions, auto-calibration,
// block acquisition into the caller's buffer) and the four outputs.
#include <algorithm>
#include <cstring>
#include <memory>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/caller_buffer.h"
#include "requests.h"
#include "timeline.h"

namespace hrx::sim {

using driver::bufferSize;
using driver::callerBuffer;
using driver::callerDataAccessible;
using driver::requestAddress;
using driver::storeCount;

namespace {

// ---- Analog input group ------------------------------------------------------------------

// The conversion control byte: channel in bits 7 to 4, range code in 3 and 2, bit 1 clear,
// bit 0 the 8-channel (differential) mode. Returns the status word of a byte that is wrong.
uint32_t checkControlByte(uint8_t control, uint32_t range) {
    if (control & 2) return HRXERR_INVALID_MODE_VALUE;
    // The range arrives twice, in the control byte and as a field of its own, and both must agree.
    // Control 0x54 means channel 5 with range code 1, so only a range of 1 passes.
    if (range != static_cast<uint32_t>((control >> 2) & 3)) return HRXERR_INVALID_GAIN_VALUE;
    // Differential mode has channels 0 to 7: 0x71 passes, 0x81 (channel 8) does not.
    if ((control & 1) && (control >> 4) > 7) return HRXERR_INVALID_CHANNEL_NUMBER;
    return HRX_OK;
}

int16_t channelSample(const Board& b, int channel, int range, bool differential, uint64_t t) {
    return sampleCode(b.channelVolts(channel, differential, t), range);
}

Plan conversionPlan(const RequestContext& c) {
    // Checked before c.in is read. A refusal here ends the request with a system error, while the
    // later checks answer with a status word in a normal reply.
    if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
    Board& b = *c.device.board;
    const uint8_t control = c.in[0];
    uint32_t status = checkControlByte(control, c.in[2]);
    if (status == HRX_OK && b.block.active) status = HRXERR_STILL_ACQUIRING;
    if (status != HRX_OK) return Plan::reply(Reply(4).u16(0, static_cast<uint16_t>(status)).bytes);
    const int range = (control >> 2) & 3;
    // The converter takes one conversion at a time: a conversion asked for while another is
    // under way starts when that one ends. The input is held when the conversion starts.
    const uint64_t start = std::max(c.now, b.converterFreeAt);
    // The converter is booked while planning, so the next request queues behind this one. With now
    // at 1000, the converter free at 5000 and range 0, the start is 5000, the new free time 28000
    // and the duration 27000 ns.
    b.converterFreeAt = start + conversionTimeNs(range);
    Plan p;
    p.pending = true;
    p.duration = b.converterFreeAt - c.now;
    // The closure keeps `start` and ignores the finishing time it is passed, because the voltage
    // is the one held when the conversion began. The board is held by pointer and must outlive the
    // plan.
    p.finish = [board = &b, channel = control >> 4, range, differential = (control & 1) != 0,
                start](uint64_t) {
        const int16_t sample = channelSample(*board, channel, range, differential, start);
        return Outcome{0, Reply(4).u16(0, HRX_OK).u16(2, static_cast<uint16_t>(sample)).bytes};
    };
    return p;
}

Plan calibrationPlan(const RequestContext& c) {
    if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
    Board& b = *c.device.board;
    const uint8_t request = c.in[0];
    // Only bits 2 and 3 may be set, so requests 0, 4, 8 and 12 select ranges 0 to 3.
    if (request & ~0x0Cu) return Plan::reply(Reply(12).u32(0, HRXERR_INVALID_GAIN_VALUE).bytes);
    if (b.block.active) return Plan::reply(Reply(12).u32(0, HRXERR_STILL_ACQUIRING).bytes);
    const int range = request >> 2;
    const uint64_t start = std::max(c.now, b.converterFreeAt);
    // Calibration occupies the same converter, so conversions asked for meanwhile start after it.
    b.converterFreeAt = start + kCalibrationTimeNs;
    Plan p;
    p.pending = true;
    p.duration = b.converterFreeAt - c.now;
    // The figures depend on serial number and range alone, so repeating a calibration gives the
    // same reply. A negative offset travels as two's complement: -200 is sent as 0xFFFFFF38.
    p.finish = [serial = b.serial(), range](uint64_t) {
        return Outcome{0, Reply(12)
                              .u32(0, HRX_OK)
                              .u32(4, static_cast<uint32_t>(calibrationOffset(serial, range)))
                              .u32(8, calibrationGain(serial, range))
                              .bytes};
    };
    return p;
}

// Samples of a block acquisition go straight into the caller's HRXBUFFER: `count` at offset 4,
// the samples from offset 8.
struct BlockWriter {
    uint8_t* buffer;
    Board* board;
    uint32_t samples;
    int channel;  // mode 1: the last channel of the scan
    int range;
    bool differential;
    bool scan;
    uint64_t start;
    uint64_t period;
    // Samples stored so far; each step resumes here.
    uint32_t written = 0;

    // A sample falls at the end of its period: with start 1000 and period 23000, sample 0 is at
    // 24000 and sample 1 at 47000.
    uint64_t sampleTime(uint32_t i) const { return start + (i + 1ull) * period; }

    // Stores the samples due by `upTo` and returns the time of the next one, or kNever when the
    // block is full.
    uint64_t step(uint64_t upTo) {
        const uint32_t before = written;
        // The fast path reads a single Signal, so scans and differential channels take the loop
        // below. After the fast path that loop finds nothing left to do.
        if (!scan && !differential) fillFromOneChannel(upTo);
        while (written < samples && sampleTime(written) <= upTo) {
            // A scan up to channel 2 reads 0, 1, 2, 0, 1, 2 and so on.
            const int ch =
                scan ? static_cast<int>(written % static_cast<uint32_t>(channel + 1)) : channel;
            const int16_t s = channelSample(*board, ch, range, differential, sampleTime(written));
            uint8_t bytes[2];
            writeLe16(bytes, static_cast<uint16_t>(s));
            std::memcpy(buffer + 8 + 2ull * written, bytes, 2);
            ++written;
        }
        // Stored after the samples, so the count covers only data already in the buffer.
        if (written != before) storeCount(buffer, written);
        return written < samples ? sampleTime(written) : Timeline::kNever;
    }

    // The samples due by `upTo` of a single-ended channel, in passes over its signal.
    void fillFromOneChannel(uint64_t upTo) {
        // Also keeps the unsigned subtraction below from wrapping.
        if (upTo < start + period) return;
        // This must agree with sampleTime: start 1000, period 23000 and `upTo` 50000 give 49000 /
        // 23000 = 2, the samples at 24000 and 47000.
        const uint64_t due = std::min<uint64_t>(samples, (upTo - start) / period);
        const Signal& signal = board->signals[static_cast<std::size_t>(channel)];
        int16_t chunk[2048];
        while (written < due) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(due - written, 2048));
            signal.sampleBlock(sampleTime(written), period, n, board->channelSeed(channel), range,
                               chunk);
            uint8_t* at = buffer + 8 + 2ull * written;
            for (uint32_t k = 0; k < n; ++k) writeLe16(at + 2 * k, static_cast<uint16_t>(chunk[k]));
            written += n;
        }
    }
};

Plan blockPlan(const RequestContext& c) {
    if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
    Board& b = *c.device.board;
    const uint8_t mode = c.in[HRX_BLOCK_AIN_MODE_AT];
    const uint8_t control = c.in[HRX_BLOCK_AIN_CONTROL_AT];
    const uint32_t range = requestWord(c, HRX_BLOCK_AIN_RANGE_AT);
    const uintptr_t address =
        requestAddress(c.in, HRX_BLOCK_AIN_BUFFER_AT, HRX_BLOCK_AIN_BUFFER_HIGH_AT);
    const uint32_t samples = requestWord(c, HRX_BLOCK_AIN_SAMPLES_AT);
    // The header, and the data area the samples need, must be the caller's memory.
    uint8_t* buffer = callerBuffer(address);
    if (!buffer) return Plan::refuse(ERROR_NOACCESS);
    const uint32_t size = bufferSize(buffer);
    // Only the smaller of the needed and the declared size is probed; a declared size that is too
    // small gets its own status below. The 64-bit product cannot wrap for large sample counts.
    if (!callerDataAccessible(buffer, std::min<uint64_t>(2ull * samples, size)))
        return Plan::refuse(ERROR_NOACCESS);

    // Mode 0 samples one channel at the counters' clock, mode 1 scans at that clock, and mode 2
    // samples one channel at the converter's fastest rate.
    uint32_t status = mode > 2 ? HRXERR_INVALID_MODE_VALUE : checkControlByte(control, range);
    if (status == HRX_OK && b.block.active) status = HRXERR_STILL_ACQUIRING;
    if (status == HRX_OK && 2ull * samples > size) status = HRXERR_BUFFER_TOO_SMALL;
    const int rangeCode = static_cast<int>(range & 3);
    uint64_t period = conversionTimeNs(rangeCode);  // mode 2: the converter's fastest rate
    if (status == HRX_OK && mode != 2) {
        // The period is fixed here, so reprogramming the counters later does not change a running
        // block.
        period = sampleClockTicks(b.counters.data()) * kCounterTickNs;
        if (period < conversionTimeNs(rangeCode)) status = HRXERR_INVALID_SAMPLE_FREQ;
    }
    // Bounds samples * period by 2^62, leaving room to add the start time in 64 bits. Dividing
    // avoids overflow in the test itself.
    if (status == HRX_OK && samples > 0 && period > (uint64_t{1} << 62) / samples)
        status = HRXERR_INVALID_SAMPLE_FREQ;
    if (status != HRX_OK) return Plan::status(status);

    // Shared by the closures below, so that finish continues from where step stopped.
    auto writer = std::make_shared<BlockWriter>(
        BlockWriter{buffer, &b, samples, control >> 4, rangeCode, (control & 1) != 0, mode == 1,
                    std::max(c.now, b.converterFreeAt), period});
    Plan p;
    p.finish = [writer](uint64_t) {
        writer->step(Timeline::kNever);
        // Needed for an empty block, where step stores no count.
        storeCount(writer->buffer, writer->written);
        writer->board->block.active = false;
        return Outcome{0, statusReply(HRX_OK)};
    };
    // An empty block completes at once, without claiming the converter.
    if (samples == 0) return p;
    // Until finish or abandon clears this, conversions, calibrations and further blocks get
    // HRXERR_STILL_ACQUIRING.
    b.block.active = true;
    b.converterFreeAt = writer->start + samples * period;
    p.pending = true;
    p.duration = b.converterFreeAt - c.now;
    p.firstStep = writer->sampleTime(0);
    p.step = [writer](uint64_t upTo) { return writer->step(upTo); };
    // The converter is free when the work queued before the block ends, or now.
    p.abandon = [writer](uint64_t now) {
        writer->board->block.active = false;
        writer->board->converterFreeAt = std::max(now, writer->start);
    };
    return p;
}

}  // namespace

Plan handleAnalogInput(const RequestContext& c) {
    switch (c.code) {
        case IOCTL_HRX_READ_PORT:
            return conversionPlan(c);
        case IOCTL_HRX_AUTOCAL_AIN:
            return calibrationPlan(c);
        case IOCTL_HRX_READ_BLOCK_AIN:
            return blockPlan(c);
        default:
            return Plan::refuse(ERROR_INVALID_FUNCTION);
    }
}

// ---- Analog outputs ----------------------------------------------------------------------

Plan handleAnalogOutput(const RequestContext& c) {
    AnalogOutput& out = c.device.board->outputs[static_cast<std::size_t>(c.device.index)];
    switch (c.code) {
        case IOCTL_HRX_WRITE_PORT: {
            if (c.outSize < 4) return Plan::refuse(ERROR_INSUFFICIENT_BUFFER);
            if (c.inSize != 2 || !c.in) return Plan::refuse(ERROR_INVALID_PARAMETER);
            Plan p;
            // The code is copied out of the request now, but the output changes only when finish
            // runs.
            p.finish = [&out, code = readLe16(c.in)](uint64_t) {
                out.code = code;
                ++out.writes;
                return Outcome{0, statusReply(HRX_OK)};
            };
            return p;
        }
        case IOCTL_HRX_READ_PORT:
            // The reply is the bare 16-bit code with no status word, hence exactly 2 bytes.
            if (c.outSize != 2) return Plan::refuse(ERROR_INVALID_PARAMETER);
            {
                Plan p;
                p.finish = [&out](uint64_t) { return Outcome{0, Reply(2).u16(0, out.code).bytes}; };
                return p;
            }
        default:
            return Plan::refuse(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace hrx::sim
