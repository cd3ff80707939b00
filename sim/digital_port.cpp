// Digital ports: latches, directions, lines and wires.
#include "digital_port.h"

namespace hrx::sim {

void DigitalPort::powerUp() {
    outputs_ = role_ == Role::RelayOutputs ? mask() : 0;
    latch_ = 0;
    lines_ = 0;
    inverted_ = false;
    direction_ = -1;
    writes_ = 0;
}

void DigitalPort::configure(uint32_t outputs, bool inverted, int32_t direction) {
    outputs_ = outputs & mask();
    inverted_ = inverted;
    direction_ = direction;
    latch_ = 0;
}

uint32_t DigitalPort::inputLevels() const {
    if (!peer_) return lines_;
    const uint32_t peerDriven = peer_->outputs_ & mask();
    return ((peer_->driven() & peerDriven) | (lines_ & ~peerDriven)) & mask();
}

uint32_t DigitalPort::read() const {
    const uint32_t inputs = ~outputs_ & mask();
    return ((latch_ & outputs_) | ((inputLevels() ^ invertMask()) & inputs)) & mask();
}

void DigitalPort::write(uint32_t value) {
    latch_ = value & mask();
    ++writes_;
}

void DigitalPort::writeBit(unsigned bit, bool value) {
    if (value)
        latch_ |= 1u << bit;
    else
        latch_ &= ~(1u << bit);
    ++writes_;
}

void DigitalPort::connect(DigitalPort& a, DigitalPort& b) {
    a.disconnect();
    b.disconnect();
    a.peer_ = &b;
    b.peer_ = &a;
}

void DigitalPort::disconnect() {
    if (peer_) peer_->peer_ = nullptr;
    peer_ = nullptr;
}

}  // namespace hrx::sim
