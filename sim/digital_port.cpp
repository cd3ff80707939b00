// Digital ports: latches, directions, lines and wires.
#include "digital_port.h"

namespace hrx::sim {

// Leaves peer_ alone, so a wire outlasts a power-up.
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
    // With inverted logic, this zero latch drives every output high.
    latch_ = 0;
}

uint32_t DigitalPort::wiredLevels() const {
    const uint32_t peerDriven = peer_->outputs_ & mask();
    return ((peer_->driven() & peerDriven) | (lines_ & ~peerDriven)) & mask();
}

void DigitalPort::connect(DigitalPort& a, DigitalPort& b) {
    // Old wires go first, or a former peer would still point here.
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
