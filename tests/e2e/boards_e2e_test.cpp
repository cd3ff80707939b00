// Identifying the default boards, opening every kind of device they have, discovery.
#include <string>
#include <vector>

#include "e2e.h"

namespace e2e {
namespace {

// Adds nothing to the base fixture, whose reset to the default board set lets a test replace the
// boards without affecting the next one.
class BoardsE2e : public E2eTest {};

TEST_F(BoardsE2e, EveryDefaultBoardIsIdentifiedWithItsSerialAndInformationWord) {
    const struct {
        uint32_t kind;
        int32_t type;
        const char* path;
    } boards[] = {
        {HRX_BOARD_PIO, HRX_BOARDTYPE_PIO, "\\\\.\\PCIPIO0_0000"},
        {HRX_BOARD_DIO, HRX_BOARDTYPE_DIO, "\\\\.\\PCIDIO0_0000"},
        {HRX_BOARD_ADC, HRX_BOARDTYPE_ADC, "\\\\.\\PCIADC0_0000"},
        {HRX_BOARD_WDT, HRX_BOARDTYPE_WDT, "\\\\.\\PCIWDT0_0000"},
        {HRX_BOARD_RLY, HRX_BOARDTYPE_RLY, "\\\\.\\PCIRLY0_0000"},
    };
    // Each board is compared with the simulator's own defaults for its kind, so the serial numbers
    // are not repeated here.
    for (const auto& b : boards) {
        Board board(b.kind, 0);
        ASSERT_EQ(board.status, HRX_OK) << b.path;
        EXPECT_EQ(board.id.serialNo, hrxsim_default_serial(static_cast<int>(b.kind), 0));
        EXPECT_EQ(board.id.boardInfo, hrxsim_default_info(static_cast<int>(b.kind), 0));
        EXPECT_EQ(board.id.boardType, b.type);
        EXPECT_STREQ(board.id.path, b.path);
        // The explicit release checks a status that the destructor of Board would discard.
        EXPECT_EQ(HRXReleaseBoardId(&board.id), HRX_OK);
    }
    // The default set has no second PIO board, and the identify call reports that as an
    // unrecognised board.
    Board missing(HRX_BOARD_PIO, 1);
    EXPECT_EQ(missing.status, HRXERR_UNRECOGNISED_BOARD);
}

// The rows pair devices that exist with near misses. A PIO board has 8255s 0 and 1, so number 2 is
// refused, and a device kind belonging to another board, such as a watchdog on an ADC board, is
// refused with the same status.
TEST_F(BoardsE2e, EachBoardOpensTheDevicesItHasAndNoOthers) {
    const struct {
        uint32_t board;
        uint32_t kind;
        uint16_t number, port;
        bool opens;
    } cases[] = {
        {HRX_BOARD_PIO, HRX_DEVICE_8255, 1, 2, true},
        {HRX_BOARD_PIO, HRX_DEVICE_8255, 2, 0, false},
        {HRX_BOARD_PIO, HRX_DEVICE_COUNTER, 0, 2, true},
        {HRX_BOARD_PIO, HRX_DEVICE_ISOPORT, 0, 0, false},
        {HRX_BOARD_DIO, HRX_DEVICE_ISOPORT, 0, 2, true},
        {HRX_BOARD_DIO, HRX_DEVICE_8255, 0, 1, true},
        {HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, 0, true},
        {HRX_BOARD_ADC, HRX_DEVICE_AOUT, 0, 3, true},
        {HRX_BOARD_ADC, HRX_DEVICE_WATCHDOG, 0, 0, false},
        {HRX_BOARD_WDT, HRX_DEVICE_WATCHDOG, 0, 0, true},
        {HRX_BOARD_WDT, HRX_DEVICE_COUNTER, 0, 0, false},
        {HRX_BOARD_RLY, HRX_DEVICE_RELAY, 0, 0, true},
        {HRX_BOARD_RLY, HRX_DEVICE_RELAY, 0, 2, true},
        {HRX_BOARD_RLY, HRX_DEVICE_AIN, 0, 0, false},
    };
    for (const auto& c : cases) {
        Board board(c.board, 0);
        ASSERT_EQ(board.status, HRX_OK);
        // Declared after the board, the device is destroyed first, so the record is closed before
        // its board is released. The destructor closes it after a refused open as well.
        Device device(board, c.kind, c.number, c.port);
        EXPECT_EQ(device.status, c.opens ? HRX_OK : HRXERR_UNRECOGNISED_DEVICE)
            << c.board << "/" << c.kind << "/" << c.number << "/" << c.port;
    }
}

TEST_F(BoardsE2e, DiscoveryListsTheInstalledBoardsAndFindsThemBySerialAndKind) {
    // The set mixes a serial number given in the text with two defaults, and ADC2 shows that board
    // numbers need not start at 0.
    ASSERT_EQ(hrxsim_set_boards("DIO0:serial=0x00030004,ADC2,RLY0"), HRXSIM_OK);
    std::vector<std::string> listed;
    for (uint16_t i = 0;; ++i) {
        uint32_t serial = 0, info = 0;
        uint16_t which = 0;
        const int32_t status = HRXEnumerateBoards(i, &serial, &which, &info);
        // Running past the last board is the normal end of the listing, so this status ends the
        // loop and any other failure fails the test.
        if (status == HRXERR_PCI_BOARD_NOT_FOUND) break;
        ASSERT_EQ(status, HRX_OK);
        // The kind is in the high byte and the board number in the low one: ADC2 is 19 * 256 + 2 =
        // 4866 and is listed as 19:2. The serial 0x00030004 prints as 196612.
        listed.push_back(std::to_string(which >> 8) + ":" + std::to_string(which & 0xFF) + ":" +
                         std::to_string(serial));
        // Keeps the test from looping for ever if the end is not reported.
        ASSERT_LT(i, 10);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"18:0:196612", "19:2:430102", "21:0:450100"}));

    uint32_t serial = 0;
    uint16_t which = 0;
    EXPECT_EQ(HRXFindSerialNo(0x00030004, &serial, &which), HRX_OK);
    EXPECT_EQ(serial, 0x00030004u);
    EXPECT_EQ(which, HRX_BOARD_DIO << 8 | 0);
    EXPECT_EQ(HRXFindBoardNo(HRX_BOARD_ADC << 8 | 2, &serial, &which), HRX_OK);
    EXPECT_EQ(serial, 430102u);
    // Here a probe does open, so an unknown serial number is reported as a board not found. The
    // case below, where none opens, has a status of its own.
    EXPECT_EQ(HRXFindSerialNo(12345, &serial, &which), HRXERR_PCI_BOARD_NOT_FOUND);
    // No board 0 of any kind but DIO and RLY: still found through DIO0's probe. With none at
    // all, the library reports that no probe opens.
    ASSERT_EQ(hrxsim_set_boards("ADC2"), HRXSIM_OK);
    EXPECT_EQ(HRXFindSerialNo(1, &serial, &which), HRX_INVALID_SERIALNO);
    // Enumeration reports the same board set as simply having no board at index 0.
    EXPECT_EQ(HRXEnumerateBoards(0, &serial, &which, &serial), HRXERR_PCI_BOARD_NOT_FOUND);
}

}  // namespace
}  // namespace e2e
