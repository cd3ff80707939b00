// Digital ports: 8255 directions and latches, isolated ports, relays, wires, and the refusals
// of wrong directions and sizes.
#include "sim_fixture.h"

namespace hrx::simtest {
namespace {

// Drives the digital ports of the simulated boards with device requests and checks the answers
// against the state that the hrxsim calls inject or report. The helpers go through the fixture's
// request, which opens and closes the device each time, so whatever a test finds again in a later
// call is kept by the simulator and not by a handle. A typical test configures a board through its
// base device, sets lines or writes latches, and reads back. The fixture resets the boards before
// each test, so directions and latches start from power-up.
class PortsTest : public SimTest {
protected:
    // Returns the status word of the reply, 0 when the write was taken. A refused request has no
    // status, so it gives 0xFFFFFFFF and leaves its OS error in `error`, which is set to 0 on
    // success.
    uint32_t write8(const std::string& port, uint8_t value, DWORD* error = nullptr) {
        Result r = request(port, IOCTL_HRX_WRITE_PORT, {value}, 4);
        if (error) *error = r.ok ? 0 : r.error;
        return r.ok ? word(r.reply, 0) : 0xFFFFFFFFu;
    }
    // The result is an int so that -1 for a refused read stays distinct from a port that reads
    // 0xFF.
    int read8(const std::string& port) {
        Result r = request(port, IOCTL_HRX_READ_PORT, {}, 1);
        return r.ok ? r.reply[0] : -1;
    }
    HRXSIM_PORT_STATE state(const std::string& port) {
        HRXSIM_PORT_STATE s{};
        EXPECT_EQ(hrxsim_get_port(port.c_str(), &s), HRXSIM_OK);
        return s;
    }
};

TEST_F(PortsTest, An8255PortIsAnInputAfterPowerUpAndRefusesWrites) {
    DWORD error = 0;
    write8("PIO0_550A", 0x12, &error);
    EXPECT_EQ(error, ERROR_GENERIC_NOT_MAPPED);
    // A bit write carries two bytes, the bit number and its new value: here bit 3 is to become 1.
    Result bit = request("PIO0_550A", IOCTL_HRX_WRITE_BIT, {3, 1}, 0);
    EXPECT_EQ(bit.error, ERROR_GENERIC_NOT_MAPPED);
    ASSERT_EQ(hrxsim_set_lines("PIO0_550A", 0x1A5), HRXSIM_OK);
    EXPECT_EQ(read8("PIO0_550A"), 0xA5);  // bits beyond the port's width are dropped
}

TEST_F(PortsTest, ConfigurationSetsDirectionsAndOutputsReadBackTheirLatch) {
    // A output, B input, C upper half output and lower half input.
    ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 1, 0, 1, 0, 6), 0u);
    EXPECT_EQ(write8("PIO0_551A", 0x5A), 0u);
    EXPECT_EQ(read8("PIO0_551A"), 0x5A);
    DWORD error = 0;
    write8("PIO0_551B", 1, &error);
    EXPECT_EQ(error, ERROR_GENERIC_NOT_MAPPED);
    hrxsim_set_lines("PIO0_551C", 0x0F);
    // A byte write to the mixed port is accepted although half of it is input; only the upper 3 of
    // 0x30 shows in the read below.
    EXPECT_EQ(write8("PIO0_551C", 0x30), 0u);
    EXPECT_EQ(read8("PIO0_551C"), 0x3F);  // upper half from the latch, lower from the lines
    EXPECT_TRUE(request("PIO0_551C", IOCTL_HRX_WRITE_BIT, {7, 1}, 0).ok);
    // Bit writes are judged by the half that holds the bit: 7 is in the output half and passes, 0
    // is in the input half and is refused. Setting bit 7 turns the upper digit from 3 to B, hence
    // 0xBF next.
    EXPECT_EQ(request("PIO0_551C", IOCTL_HRX_WRITE_BIT, {0, 1}, 0).error, ERROR_GENERIC_NOT_MAPPED);
    EXPECT_EQ(read8("PIO0_551C"), 0xBF);
    HRXSIM_PORT_STATE c = state("PIO0_551C");
    EXPECT_EQ(c.outputs, 0xF0u);
    EXPECT_EQ(c.direction, 6);
    // Unit 0 was left alone; direction 3 leaves a port as it is, latch included.
    EXPECT_EQ(state("PIO0_550A").outputs, 0u);
    // A and C get 3 and so keep direction and latch, while B changes from input to output. B's
    // output mask therefore becomes 0xFF and C's stays 0xF0.
    ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 1, 0, 3, 1, 3), 0u);
    EXPECT_EQ(read8("PIO0_551A"), 0x5A);
    EXPECT_EQ(state("PIO0_551B").outputs, 0xFFu);
    EXPECT_EQ(state("PIO0_551C").outputs, 0xF0u);
}

TEST_F(PortsTest, BadConfigurationsAnswerWithAStatusWord) {
    // Each row has one unacceptable argument, so the status can be traced to it. These are
    // answered requests: configure() expects the call itself to succeed and the verdict to be in
    // the reply word.
    const struct {
        const char* board;
        uint32_t unit;
        int32_t mode, a, b, c;
        uint32_t status;
    } cases[] = {
        {"PIO0", 2, 0, 0, 0, 3, HRXERR_INVALID_DEVICE_NUMBER},
        {"DIO0", 1, 0, 0, 0, 3, HRXERR_INVALID_DEVICE_NUMBER},
        {"PIO0", 0, 1, 0, 0, 3, HRXERR_UNSUPPORTED_8255_MODE},
        {"PIO0", 0, 0, 2, 0, 3, HRXERR_UNSUPPORTED_A_DIRECTION},
        {"PIO0", 0, 0, 0, -1, 3, HRXERR_UNSUPPORTED_B_DIRECTION},
        {"ADC0", 0, 0, 0, 0, 8, HRXERR_UNSUPPORTED_C_DIRECTION},
    };
    for (const auto& c : cases)
        EXPECT_EQ(configure(c.board, IOCTL_HRX_INIT_8255_MODES, c.unit, c.mode, c.a, c.b, c.c),
                  c.status)
            << c.board << " unit " << c.unit;
    EXPECT_EQ(state("PIO0_550A").outputs, 0u);  // nothing changed
}

TEST_F(PortsTest, ConfigurationRequestsOfOtherBoardsAreRefused) {
    // Five zero words are the full 20-byte size, so the refusals in the table come from the
    // pairing of device and code and not from the length. The last row names the right board but
    // one of its ports instead of the base device.
    const Bytes words(20, 0);
    const struct {
        const char* base;
        DWORD code;
    } cases[] = {
        {"WDT0_0000", IOCTL_HRX_INIT_8255_MODES},   {"RLY0_0000", IOCTL_HRX_INIT_8255_MODES},
        {"PIO0_0000", IOCTL_HRX_INIT_ISODIG_MODES}, {"DIO0_0000", IOCTL_HRX_INIT_AOUT_MODES},
        {"ADC0_0000", IOCTL_HRX_INIT_PCI_RELAY},    {"PIO0_550A", IOCTL_HRX_INIT_8255_MODES},
    };
    for (const auto& c : cases) {
        Result r = request(c.base, c.code, words, 4);
        EXPECT_FALSE(r.ok) << c.base;
        EXPECT_EQ(r.error, 1u) << c.base;
    }
    // With a matching device and code the sizes decide: 19 input bytes give 87 (invalid
    // parameter), and a reply area of 3 bytes, too small for the status word, gives 122
    // (insufficient buffer).
    EXPECT_EQ(request("PIO0_0000", IOCTL_HRX_INIT_8255_MODES, Bytes(19, 0), 4).error, 87u);
    EXPECT_EQ(request("PIO0_0000", IOCTL_HRX_INIT_8255_MODES, words, 3).error, 122u);
}

TEST_F(PortsTest, TransfersOfTheWrongWidthOrSizeAreRefused) {
    // Port A is made an output first; otherwise the write rows could be refused for direction and
    // would not show that size and range are checked.
    ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 1, 1, 7), 0u);
    // Bit 8 is one past the last bit of an 8-bit port, and a bit value must be 0 or 1. Error 1
    // (invalid function) marks a code that the device does not serve.
    const struct {
        const char* port;
        DWORD code;
        Bytes in;
        DWORD out;
        DWORD error;
    } cases[] = {
        {"PIO0_550A", IOCTL_HRX_READ_PORT, {}, 2, 87},
        {"PIO0_550A", IOCTL_HRX_READ_PORT, {}, 0, 87},
        {"PIO0_550A", IOCTL_HRX_WRITE_PORT, {1, 2}, 4, 87},
        {"PIO0_550A", IOCTL_HRX_WRITE_PORT, {}, 4, 87},
        {"PIO0_550A", IOCTL_HRX_WRITE_PORT, {1}, 3, 122},
        {"PIO0_550A", IOCTL_HRX_WRITE_BIT, {8, 1}, 0, 87},
        {"PIO0_550A", IOCTL_HRX_WRITE_BIT, {1, 2}, 0, 87},
        {"PIO0_550A", IOCTL_HRX_WRITE_BIT, {1}, 0, 87},
        {"PIO0_550A", IOCTL_HRX_AUTOCAL_AIN, {0}, 12, 1},
        {"PIO0_550A", 0xB1012500, {}, 0, 1},
        {"PIO0_5400", IOCTL_HRX_READ_PORT, {}, 1, 1},
        {"PIO0_0000", IOCTL_HRX_READ_PORT, {}, 1, 1},
        {"PIO0_0000", IOCTL_HRX_GET_SERIALNO, {}, 7, 122},
    };
    for (const auto& c : cases) {
        Result r = request(c.port, c.code, c.in, c.out);
        EXPECT_FALSE(r.ok) << c.port << " " << std::hex << c.code;
        EXPECT_EQ(r.error, c.error) << c.port << " " << std::hex << c.code;
    }
    // The refused writes must not have been counted, so a refusal leaves the port untouched.
    EXPECT_EQ(state("PIO0_550A").writes, 0u);
}

TEST_F(PortsTest, RepliesNeverExceedTheirLayout) {
    HANDLE base = open("PIO0_0000");
    // The filler shows how far the driver wrote: 16 bytes are offered, 8 are returned, and byte 8
    // must still be 0xEE.
    Bytes reply(16, 0xEE);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(base, IOCTL_HRX_GET_SERIALNO, nullptr, 0, reply.data(), 16,
                                &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(reply[8], 0xEE);
}

TEST_F(PortsTest, WiredPortsSeeEachOthersOutputs) {
    // One end is given by its short name and the other by its full path; both forms are accepted.
    ASSERT_EQ(hrxsim_wire("PIO0_550A", "\\\\.\\PCIPIO0_551B"), HRXSIM_OK);
    hrxsim_set_lines("PIO0_551B", 0xFF);
    EXPECT_EQ(read8("PIO0_551B"), 0xFF);  // the other side is an input: its own lines
    ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 1, 3, 3), 0u);
    EXPECT_EQ(read8("PIO0_551B"), 0x00);  // now it drives its cleared latch
    ASSERT_EQ(write8("PIO0_550A", 0xC3), 0u);
    EXPECT_EQ(read8("PIO0_551B"), 0xC3);
    // The wire carries both ways, and across boards.
    ASSERT_EQ(hrxsim_wire("PIO0_550A", "DIO0_550A"), HRXSIM_OK);
    ASSERT_EQ(configure("DIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 1, 3, 3), 0u);
    ASSERT_EQ(write8("DIO0_550A", 0x81), 0u);
    EXPECT_EQ(read8("PIO0_550A"), 0xC3);  // A is an output: its latch
    ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 0, 3, 3), 0u);
    EXPECT_EQ(read8("PIO0_550A"), 0x81);
    // B reads the 0xFF set on its own lines at the start, not A's or the other board's data.
    EXPECT_EQ(read8("PIO0_551B"), 0xFF);  // the first wire was replaced
    EXPECT_EQ(hrxsim_wire("PIO0_550A", "PIO0_550A"), HRXSIM_ERR_ARGUMENT);
    EXPECT_EQ(hrxsim_wire("PIO0_550A", "ADC0_AO00"), HRXSIM_ERR_NO_DEVICE);
    EXPECT_EQ(hrxsim_unwire("PIO0_550A"), HRXSIM_OK);
    // Without a wire the port falls back to its own lines, which were not set in this test.
    EXPECT_EQ(read8("PIO0_550A"), 0x00);
}

TEST_F(PortsTest, IsolatedPortsFollowTheirConfiguration) {
    DWORD error = 0;
    write8("DIO0_IS0A", 1, &error);
    EXPECT_EQ(error, ERROR_GENERIC_NOT_MAPPED);  // inputs after power-up
    // The standard configuration: A and B outputs, C input, positive logic.
    ASSERT_EQ(configure("DIO0", IOCTL_HRX_INIT_ISODIG_MODES, 0, 0, 3, 3, 2), 0u);
    EXPECT_EQ(write8("DIO0_IS0B", 0x42), 0u);
    EXPECT_EQ(read8("DIO0_IS0B"), 0x42);
    hrxsim_set_lines("DIO0_IS0C", 0xBEEF);
    Result c = request("DIO0_IS0C", IOCTL_HRX_READ_PORT, {}, 2);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(half(c.reply, 0), 0xBEEF);
    // Port C is 16 bits wide, so a one-byte read is refused even though its direction allows
    // reading.
    EXPECT_EQ(request("DIO0_IS0C", IOCTL_HRX_READ_PORT, {}, 1).error, 87u);
    // Codes 0 and 1: input and output in inverted logic.
    ASSERT_EQ(configure("DIO0", IOCTL_HRX_INIT_ISODIG_MODES, 0, 0, 1, 0, 1), 0u);
    hrxsim_set_lines("DIO0_IS0B", 0x0F);
    EXPECT_EQ(read8("DIO0_IS0B"), 0xF0);
    Result wc = request("DIO0_IS0C", IOCTL_HRX_WRITE_PORT, le16(0x00FF), 4);
    ASSERT_TRUE(wc.ok);
    EXPECT_TRUE(request("DIO0_IS0C", IOCTL_HRX_WRITE_BIT, {15, 1}, 0).ok);
    HRXSIM_PORT_STATE s = state("DIO0_IS0C");
    // The latch keeps the value as written, with inversion reported separately: 0x00FF with bit 15
    // set is 0x80FF.
    EXPECT_EQ(s.latch, 0x80FFu);
    EXPECT_EQ(s.inverted, 1);
    EXPECT_EQ(configure("DIO0", IOCTL_HRX_INIT_ISODIG_MODES, 0, 0, 4, 0, 0),
              static_cast<uint32_t>(HRXERR_UNSUPPORTED_A_DIRECTION));
    EXPECT_EQ(configure("DIO0", IOCTL_HRX_INIT_ISODIG_MODES, 0, 1, 0, 0, 0),
              static_cast<uint32_t>(HRXERR_UNSUPPORTED_ISODIG_MODE));
}

TEST_F(PortsTest, RelaysAreWrittenBitWrittenAndReadBackAndTheInputsRefuseWrites) {
    EXPECT_EQ(write8("RLY0_RL0A", 0x81), 0u);
    EXPECT_TRUE(request("RLY0_RL0A", IOCTL_HRX_WRITE_BIT, {3, 1}, 0).ok);
    EXPECT_TRUE(request("RLY0_RL0A", IOCTL_HRX_WRITE_BIT, {0, 0}, 0).ok);
    // 0x81 with bit 3 set is 0x89, and with bit 0 cleared 0x88.
    EXPECT_EQ(read8("RLY0_RL0A"), 0x88);
    EXPECT_EQ(state("RLY0_RL0A").latch, 0x88u);
    DWORD error = 0;
    // One byte is also the wrong width for this 16-bit port, yet the answer is the direction
    // error, the same as for the two-byte write below.
    write8("RLY0_RL0C", 1, &error);
    EXPECT_EQ(error, ERROR_GENERIC_NOT_MAPPED);
    EXPECT_EQ(request("RLY0_RL0C", IOCTL_HRX_WRITE_PORT, le16(1), 4).error,
              ERROR_GENERIC_NOT_MAPPED);
    EXPECT_EQ(request("RLY0_RL0C", IOCTL_HRX_WRITE_BIT, {0, 1}, 0).error, ERROR_GENERIC_NOT_MAPPED);
    hrxsim_set_lines("RLY0_RL0C", 0x1234);
    Result in = request("RLY0_RL0C", IOCTL_HRX_READ_PORT, {}, 2);
    EXPECT_EQ(half(in.reply, 0), 0x1234);
    // The relay configuration releases every relay.
    EXPECT_EQ(configure("RLY0", IOCTL_HRX_INIT_PCI_RELAY, 0, 0, 1, 3, 0), 0u);
    EXPECT_EQ(read8("RLY0_RL0A"), 0);
    // Only the fourth word differs from the accepted request, 2 instead of 3, and it is answered
    // with a status rather than an OS error.
    EXPECT_EQ(configure("RLY0", IOCTL_HRX_INIT_PCI_RELAY, 0, 0, 1, 2, 0),
              static_cast<uint32_t>(HRXERR_INVALID_MODE_VALUE));
}

}  // namespace
}  // namespace hrx::simtest
