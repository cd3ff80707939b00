// Digital I/O from the API: 8255 loopback, isolated ports, relays, a refused direction, a
// configuration failure and a pending request.
#include "e2e.h"

namespace e2e {
namespace {

// The tests set input lines and read latches through the simulator, which checks each direction of
// the API from its far side.
class PortsE2e : public E2eTest {};

TEST_F(PortsE2e, An8255PortWiredToAnotherCarriesWhatIsWritten) {
    ASSERT_EQ(hrxsim_wire("PIO0_550A", "PIO0_551A"), HRXSIM_OK);
    Board pio(HRX_BOARD_PIO, 0);
    ASSERT_EQ(pio.status, HRX_OK);
    ASSERT_EQ(HRXInit8255Modes(&pio.id, 0, 0, 1, 1, 7), HRX_OK);  // 8255 0: all outputs
    ASSERT_EQ(HRXInit8255Modes(&pio.id, 1, 0, 0, 0, 4), HRX_OK);  // 8255 1: all inputs
    Device out(pio, HRX_DEVICE_8255, 0, 0);
    Device in(pio, HRX_DEVICE_8255, 1, 0);
    ASSERT_EQ(out.status, HRX_OK);
    ASSERT_EQ(in.status, HRX_OK);
    // The values cover all lines low, all high and two mixed patterns, so a stuck or swapped line
    // would show.
    for (uint8_t value : {0x00, 0x5A, 0xFF, 0x81}) {
        EXPECT_EQ(HRXWritePort(&out.d, value), HRX_OK);
        uint8_t got = 0;
        EXPECT_EQ(HRXReadPort(&in.d, &got), HRX_OK);
        EXPECT_EQ(got, value);
    }
    // The last value written was 0x81, and setting bit 1 gives 0x83: a bit write must keep the
    // other seven bits.
    EXPECT_EQ(HRXWriteBit(&out.d, 1, 1), HRX_OK);
    uint8_t got = 0;
    EXPECT_EQ(HRXReadPort(&in.d, &got), HRX_OK);
    EXPECT_EQ(got, 0x83);
    EXPECT_EQ(HRXReadPort(&out.d, &got), HRX_OK);  // an output reads its latch back
    EXPECT_EQ(got, 0x83);
}

TEST_F(PortsE2e, AWriteToAnInputPortIsARefusedDirection) {
    Board pio(HRX_BOARD_PIO, 0);
    // No mode is set here, so the test relies on port B being an input after the reset.
    Device port(pio, HRX_DEVICE_8255, 0, 1);
    ASSERT_EQ(port.status, HRX_OK);
    EXPECT_EQ(HRXWritePort(&port.d, 1), HRXERR_INVALID_IO_DIRECTION);
    // This is ERROR_GENERIC_NOT_MAPPED, the driver error that the library turns into its direction
    // status.
    EXPECT_EQ(port.lastError(), 1360u);
    EXPECT_EQ(HRXWriteBit(&port.d, 2, 1), HRXERR_INVALID_IO_DIRECTION);
    // The refused writes must leave the record usable, and the lines set here must read back as
    // they are.
    ASSERT_EQ(hrxsim_set_lines("PIO0_550B", 0x3C), HRXSIM_OK);
    uint8_t value = 0;
    EXPECT_EQ(HRXReadPort(&port.d, &value), HRX_OK);
    EXPECT_EQ(value, 0x3C);
}

TEST_F(PortsE2e, IsolatedPortsInTheStandardConfiguration) {
    Board dio(HRX_BOARD_DIO, 0);
    ASSERT_EQ(HRXInitPCIDio(&dio.id, 0), HRX_OK);
    Device a(dio, HRX_DEVICE_ISOPORT, 0, 0);
    Device c(dio, HRX_DEVICE_ISOPORT, 0, 2);
    EXPECT_EQ(HRXWritePort(&a.d, 0x96), HRX_OK);
    HRXSIM_PORT_STATE s{};
    ASSERT_EQ(hrxsim_get_port("DIO0_IS0A", &s), HRXSIM_OK);
    EXPECT_EQ(s.latch, 0x96u);
    // Port C is 16 bits wide, and the two different bytes would reveal swapped or missing halves.
    hrxsim_set_lines("DIO0_IS0C", 0xA55A);
    uint16_t lines = 0;
    EXPECT_EQ(HRXReadPort16(&c.d, &lines), HRX_OK);
    EXPECT_EQ(lines, 0xA55A);
    EXPECT_EQ(HRXWritePort16(&c.d, 1), HRXERR_INVALID_IO_DIRECTION);
}

TEST_F(PortsE2e, RelaysAreSetAndReadBackAndTheInputGroupIsReadOnly) {
    Board rly(HRX_BOARD_RLY, 0);
    ASSERT_EQ(HRXInitPCIRelay(&rly.id, 0), HRX_OK);
    Device relays(rly, HRX_DEVICE_RELAY, 0, 0);
    Device inputs(rly, HRX_DEVICE_RELAY, 0, 2);
    EXPECT_EQ(HRXWritePort(&relays.d, 0x0F), HRX_OK);
    EXPECT_EQ(HRXWriteBit(&relays.d, 7, 1), HRX_OK);
    // Starting from 0x0F, setting bit 7 gives 0x8F and clearing bit 0 gives 0x8E. Both the API and
    // the simulator's latch must agree on it.
    EXPECT_EQ(HRXWriteBit(&relays.d, 0, 0), HRX_OK);
    uint8_t state = 0;
    EXPECT_EQ(HRXReadPort(&relays.d, &state), HRX_OK);
    EXPECT_EQ(state, 0x8E);
    HRXSIM_PORT_STATE s{};
    hrxsim_get_port("RLY0_RL0A", &s);
    EXPECT_EQ(s.latch, 0x8Eu);
    hrxsim_set_lines("RLY0_RL0C", 0x0102);
    uint16_t in = 0;
    EXPECT_EQ(HRXReadPort16(&inputs.d, &in), HRX_OK);
    EXPECT_EQ(in, 0x0102);
    EXPECT_EQ(HRXWritePort16(&inputs.d, 1), HRXERR_INVALID_IO_DIRECTION);
    // The input group is refused for byte writes as well as word writes.
    EXPECT_EQ(HRXWritePort(&inputs.d, 1), HRXERR_INVALID_IO_DIRECTION);
}

TEST_F(PortsE2e, AFailedConfigurationRequestClosesTheBaseDevice) {
    Board rly(HRX_BOARD_RLY, 0);
    ASSERT_EQ(rly.status, HRX_OK);
    // A relay board has no 8255: the driver refuses the request.
    EXPECT_EQ(HRXInit8255Modes(&rly.id, 0, 0, 1, 1, 7), HRXERR_INIT8255MODES_FAILED);
    // The failed request has closed the board's handle and set it to null. The destructor of Board
    // then skips the release, and the next configuration call fails with a status of its own.
    EXPECT_EQ(rly.id.hBoard, nullptr);
    EXPECT_EQ(HRXInitPCIRelay(&rly.id, 0), 130);
    // A reply status comes back unchanged and closes nothing.
    Board pio(HRX_BOARD_PIO, 0);
    // Device number 2 does not exist on this board. The driver accepts the request and answers
    // with a status, unlike the refusal above, so the handle stays open.
    EXPECT_EQ(HRXInit8255Modes(&pio.id, 2, 0, 1, 1, 7), HRXERR_INVALID_DEVICE_NUMBER);
    EXPECT_NE(pio.id.hBoard, nullptr);
    // An injected driver fault fails the configuration the same way.
    ASSERT_EQ(hrxsim_inject_fault(HRXSIM_REQ_CONFIGURE, "PIO0_0000", HRXSIM_FAULT_REFUSE, 31, 1),
              HRXSIM_OK);
    EXPECT_EQ(HRXInit8255Modes(&pio.id, 0, 0, 1, 1, 7), HRXERR_INIT8255MODES_FAILED);
    EXPECT_EQ(pio.id.hBoard, nullptr);
}

TEST_F(PortsE2e, APendingWriteIsCompletedWithHRXWait) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    // The 2 ms delay applies to port writes, so the configuration call below still completes at
    // once.
    ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 2'000'000),
              HRXSIM_OK);
    Board pio(HRX_BOARD_PIO, 0);
    ASSERT_EQ(HRXInit8255Modes(&pio.id, 0, 0, 1, 1, 7), HRX_OK);
    Device port(pio, HRX_DEVICE_8255, 0, 2);
    EXPECT_EQ(HRXWritePort(&port.d, 0x42), HRX_IO_PENDING);
    // This is ERROR_IO_PENDING, stored when the write was sent.
    EXPECT_EQ(port.lastError(), 997u);
    EXPECT_EQ(HRXWait(&port.d, 0), HRX_IO_PENDING);
    // One microsecond short of the 2 ms, the write must still be pending; the next step completes
    // it exactly on time.
    hrxsim_advance_us(1999);
    EXPECT_EQ(HRXWait(&port.d, 0), HRX_IO_PENDING);
    hrxsim_advance_us(1);
    EXPECT_EQ(HRXWait(&port.d, 0), HRX_OK);
    HRXSIM_PORT_STATE s{};
    hrxsim_get_port("PIO0_550C", &s);
    EXPECT_EQ(s.latch, 0x42u);
}

}  // namespace
}  // namespace e2e
