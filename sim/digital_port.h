// A digital port of a simulated board: an 8255 port, an isolated port or a relay group. It
// holds the output latch, which bits are outputs, the levels of its input lines, and an
// optional wire to another port.
#pragma once

#include <cstdint>

namespace hrx::sim {

class DigitalPort {
public:
    enum class Role { Port8255, Isolated, RelayOutputs, RelayInputs };

    DigitalPort(Role role, unsigned width)
        : role_(role), width_(width), mask_(width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) {
        powerUp();
    }

    Role role() const { return role_; }
    unsigned width() const { return width_; }
    uint32_t mask() const { return mask_; }

    // All inputs (relays: all released), latch 0, lines 0.
    void powerUp();

    uint32_t outputs() const { return outputs_; }
    uint32_t latch() const { return latch_; }
    uint32_t lines() const { return lines_; }
    bool inverted() const { return inverted_; }
    int32_t direction() const { return direction_; }
    uint32_t writes() const { return writes_; }

    // The configuration: which bits are outputs, the logic sense, the code it came from. The
    // latch of a port that is configured is cleared.
    void configure(uint32_t outputs, bool inverted, int32_t direction);
    void setLines(uint32_t lines) { lines_ = lines & mask(); }

    // What a read gives: output bits read back the latch, input bits the lines (or what the
    // wired port drives onto them).
    uint32_t read() const {
        const uint32_t inputs = ~outputs_ & mask_;
        return ((latch_ & outputs_) | ((inputLevels() ^ invertMask()) & inputs)) & mask_;
    }
    // Latches a value (the caller checked that the port has outputs).
    void write(uint32_t value) {
        latch_ = value & mask_;
        ++writes_;
    }
    void writeBit(unsigned bit, bool value) {
        if (value)
            latch_ |= 1u << bit;
        else
            latch_ &= ~(1u << bit);
        ++writes_;
    }

    // The levels this port drives onto its output lines.
    uint32_t driven() const { return (latch_ ^ invertMask()) & outputs_; }

    DigitalPort* peer() const { return peer_; }
    static void connect(DigitalPort& a, DigitalPort& b);
    void disconnect();

private:
    uint32_t invertMask() const { return inverted_ ? mask_ : 0; }
    uint32_t inputLevels() const { return peer_ ? wiredLevels() : lines_; }
    uint32_t wiredLevels() const;

    Role role_;
    unsigned width_;
    uint32_t mask_;
    uint32_t outputs_ = 0;
    uint32_t latch_ = 0;
    uint32_t lines_ = 0;
    bool inverted_ = false;
    int32_t direction_ = -1;
    uint32_t writes_ = 0;
    DigitalPort* peer_ = nullptr;
};

}  // namespace hrx::sim
