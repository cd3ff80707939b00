// The board set: which device names are published, identities, the text form, adding and
// removing boards, and discovery.
#include <string>

#include "sim_fixture.h"

namespace hrx::simtest {
namespace {

// Boards are put in and taken out through the simulator's control functions, and the effect is
// then looked at from the client's side, by opening device names and sending requests to them. The
// set can be changed as a whole, by a text or a reset, or one board at a time; a refused change
// must leave it as it was. Tests that install no set of their own build on the five default
// boards, number 0 of each kind. Discovery requests go to the base device of a board that is
// present, and answer about the whole set, not just that board.
class BoardSetTest : public SimTest {};

TEST_F(BoardSetTest, DefaultSetPublishesEachBoardsDevicesAndNoOthers) {
    struct Case {
        const char* name;
        bool exists;
    };
    // The false rows lie close to names that exist, so a rule that is too wide shows up: ADC0_AO03
    // opens but ADC0_AO04 does not, and RL0A and RL0C open but RL0B does not. PIO1_0000 fails on
    // the board number alone.
    const Case cases[] = {
        {"PIO0_0000", true}, {"PIO0_5400", true},  {"PIO0_5402", true},  {"PIO0_550A", true},
        {"PIO0_551C", true}, {"PIO0_552A", false}, {"PIO0_IS0A", false}, {"PIO1_0000", false},
        {"DIO0_IS0A", true}, {"DIO0_IS0C", true},  {"DIO0_550B", true},  {"DIO0_551A", false},
        {"ADC0_AI00", true}, {"ADC0_AO03", true},  {"ADC0_AO04", false}, {"ADC0_550C", true},
        {"ADC0_5401", true}, {"WDT0_WD00", true},  {"WDT0_5400", false}, {"WDT0_550A", false},
        {"RLY0_RL0A", true}, {"RLY0_RL0C", true},  {"RLY0_RL0B", false}, {"RLY0_5402", true},
    };
    // openError gives 0 when the name opens, so one comparison covers both the published and the
    // unpublished names.
    for (const Case& c : cases)
        EXPECT_EQ(openError(c.name), c.exists ? 0u : ERROR_FILE_NOT_FOUND) << c.name;
}

TEST_F(BoardSetTest, EveryBaseDeviceAnswersTheSerialRequestWithItsIdentity) {
    for (const char* board : {"PIO0", "DIO0", "ADC0", "WDT0", "RLY0"}) {
        // The request takes no input and answers with 8 bytes: the serial number at offset 0 and
        // the info word at offset 4.
        Result r = request(std::string(board) + "_0000", IOCTL_HRX_GET_SERIALNO, {}, 8);
        ASSERT_TRUE(r.ok) << board;
        // The last arm catches whatever is not named above it, so a board added to the loop needs
        // an arm of its own or it is compared with RLY values.
        const int kind = std::string(board) == "PIO0"   ? HRXSIM_PIO
                         : std::string(board) == "DIO0" ? HRXSIM_DIO
                         : std::string(board) == "ADC0" ? HRXSIM_ADC
                         : std::string(board) == "WDT0" ? HRXSIM_WDT
                                                        : HRXSIM_RLY;
        EXPECT_EQ(word(r.reply, 0), hrxsim_default_serial(kind, 0)) << board;
        EXPECT_EQ(word(r.reply, 4), hrxsim_default_info(kind, 0)) << board;
    }
    // The loop compares the simulator with its own default functions; these two literals pin the
    // actual values. The info word carries the board number in its second byte: RLY 3 gives
    // 0x0001032D, where RLY 1 gives 0x0001012D.
    EXPECT_EQ(hrxsim_default_serial(HRXSIM_PIO, 0), 410100u);
    EXPECT_EQ(hrxsim_default_info(HRXSIM_RLY, 3), 0x0001032Du);
}

TEST_F(BoardSetTest, TextFormReplacesTheSetWithTheGivenIdentities) {
    // Blanks around the commas are accepted, numbers may be decimal or hexadecimal, and a board
    // without fields gets its default identity.
    ASSERT_EQ(hrxsim_set_boards("PIO0, ADC0:serial=1234:info=0x55 ,RLY1"), HRXSIM_OK);
    EXPECT_EQ(hrxsim_board_count(), 3);
    EXPECT_EQ(openError("DIO0_0000"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openError("RLY1_RL0A"), 0u);
    Result r = request("ADC0_0000", IOCTL_HRX_GET_SERIALNO, {}, 8);
    EXPECT_EQ(word(r.reply, 0), 1234u);
    EXPECT_EQ(word(r.reply, 4), 0x55u);
    char text[256];
    ASSERT_GT(hrxsim_get_boards(text, sizeof text), 0);
    // The written form spells out both fields for each board, defaults included, with the serial
    // in decimal and the info word as eight hexadecimal digits. Thus 0x55 comes back as
    // 0x00000055.
    EXPECT_STREQ(text,
                 "PIO0:serial=410100:info=0x00010029,ADC0:serial=1234:info=0x00000055,"
                 "RLY1:serial=450101:info=0x0001012D");
    ASSERT_EQ(hrxsim_set_boards(text), HRXSIM_OK);  // the written form reads back
    EXPECT_EQ(hrxsim_board_count(), 3);
}

TEST_F(BoardSetTest, BadTextIsRefusedAndChangesNothing) {
    // The syntax rows cover a missing board number, an unknown kind, a two-digit number, a field
    // without a value, a negative value, 4294967296 (one more than 32 bits can hold), an unknown
    // field and an empty entry. The last two rows are well formed but clash, first on the board
    // and then on the serial number.
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"PIO", HRXSIM_ERR_SYNTAX},
        {"XYZ0", HRXSIM_ERR_SYNTAX},
        {"PIO10", HRXSIM_ERR_SYNTAX},
        {"PIO0:serial", HRXSIM_ERR_SYNTAX},
        {"PIO0:serial=-1", HRXSIM_ERR_SYNTAX},
        {"PIO0:serial=4294967296", HRXSIM_ERR_SYNTAX},
        {"PIO0:colour=1", HRXSIM_ERR_SYNTAX},
        {"PIO0,,DIO0", HRXSIM_ERR_SYNTAX},
        {"PIO0,PIO0", HRXSIM_ERR_EXISTS},
        {"PIO0:serial=5,DIO0:serial=5", HRXSIM_ERR_EXISTS},
    };
    for (const auto& c : cases) {
        // Emptied on each pass, so that a message left from the previous row cannot satisfy the
        // check below.
        char message[128] = "";
        EXPECT_EQ(hrxsim_check_boards(c.text, message, sizeof message), c.result) << c.text;
        EXPECT_NE(message[0], '\0') << c.text;
        // Checking and setting must give the same result for the same text.
        EXPECT_EQ(hrxsim_set_boards(c.text), c.result) << c.text;
    }
    // Several texts begin with a valid board, such as "PIO0,,DIO0"; a count still at 5 shows that
    // no valid part was applied before the error was found.
    EXPECT_EQ(hrxsim_board_count(), 5);
    EXPECT_EQ(hrxsim_set_boards("none"), HRXSIM_OK);
    EXPECT_EQ(hrxsim_board_count(), 0);
    EXPECT_EQ(hrxsim_set_boards("default"), HRXSIM_OK);
    EXPECT_EQ(hrxsim_board_count(), 5);
}

TEST_F(BoardSetTest, AddAndRemoveBoards) {
    EXPECT_EQ(hrxsim_add_board(HRXSIM_PIO, 1, 77, 88), HRXSIM_OK);
    EXPECT_EQ(openError("PIO1_551B"), 0u);
    // Serial 78 is free, so it is the kind and number that clash here.
    EXPECT_EQ(hrxsim_add_board(HRXSIM_PIO, 1, 78, 0), HRXSIM_ERR_EXISTS);
    EXPECT_EQ(hrxsim_add_board(HRXSIM_DIO, 2, 77, 0), HRXSIM_ERR_EXISTS);  // serial taken
    // Board numbers have one digit, as in the text form, so 10 is a bad argument rather than a
    // clash.
    EXPECT_EQ(hrxsim_add_board(HRXSIM_DIO, 10, 1, 0), HRXSIM_ERR_ARGUMENT);
    EXPECT_EQ(hrxsim_add_board(16, 0, 1, 0), HRXSIM_ERR_ARGUMENT);
    EXPECT_EQ(hrxsim_remove_board(HRXSIM_PIO, 1), HRXSIM_OK);
    EXPECT_EQ(openError("PIO1_0000"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hrxsim_remove_board(HRXSIM_PIO, 1), HRXSIM_ERR_NO_BOARD);
    EXPECT_EQ(hrxsim_reset(HRXSIM_SET_NONE), HRXSIM_OK);
    EXPECT_EQ(openError("PIO0_0000"), ERROR_FILE_NOT_FOUND);
}

TEST_F(BoardSetTest, RequestsOnARemovedBoardFailAsNotConnected) {
    // Opened before the removal and used after it: the handle outlives the board, and its requests
    // then fail with 1167, ERROR_DEVICE_NOT_CONNECTED.
    HANDLE port = open("PIO0_550A");
    ASSERT_EQ(hrxsim_remove_board(HRXSIM_PIO, 0), HRXSIM_OK);
    Result r = request(port, IOCTL_HRX_READ_PORT, {}, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 1167u);
    // The name is free for a new board, whose state is its own.
    ASSERT_EQ(hrxsim_add_board(HRXSIM_PIO, 0, 5, 6), HRXSIM_OK);
    EXPECT_TRUE(request("PIO0_550A", IOCTL_HRX_READ_PORT, {}, 1).ok);
}

// ---- Discovery ---------------------------------------------------------------------------

TEST_F(BoardSetTest, FindByKindAndNumberAndBySerial) {
    ASSERT_EQ(hrxsim_set_boards("RLY0:serial=0x00020001,ADC3:serial=99"), HRXSIM_OK);
    // The probe is the base device of board 0 of the first kind present.
    const std::string probe = "RLY0_0000";
    // The key holds the kind in its second byte and the number in its lowest. The 12-byte reply
    // has a status at 0, the serial at 4 and the same kind and number pair at 8.
    Result byKind = request(probe, IOCTL_HRX_FIND_BOARD, le32(HRXSIM_ADC << 8 | 3), 12);
    ASSERT_TRUE(byKind.ok);
    EXPECT_EQ(word(byKind.reply, 0), 0u);
    EXPECT_EQ(word(byKind.reply, 4), 99u);
    EXPECT_EQ(half(byKind.reply, 8), HRXSIM_ADC << 8 | 3);
    // HRXFindSerialNo sends the serial with its halves exchanged.
    Result bySerial = request(probe, IOCTL_HRX_FIND_BOARD, le32(0x00010002), 12);
    EXPECT_EQ(word(bySerial.reply, 0), 0u);
    EXPECT_EQ(word(bySerial.reply, 4), 0x00020001u);
    EXPECT_EQ(half(bySerial.reply, 8), HRXSIM_RLY << 8 | 0);
    // The first key names an ADC board 0 while the set has just ADC3, so the number must match
    // too. A miss is a request that succeeds and carries the error as its status.
    for (uint32_t key : {uint32_t{HRXSIM_ADC << 8 | 0}, uint32_t{0x12345678}}) {
        Result missing = request(probe, IOCTL_HRX_FIND_BOARD, le32(key), 12);
        ASSERT_TRUE(missing.ok);
        EXPECT_EQ(word(missing.reply, 0), static_cast<uint32_t>(HRXERR_PCI_BOARD_NOT_FOUND));
    }
}

TEST_F(BoardSetTest, EnumerationListsBoardsByKindThenNumberAndEndsWith402) {
    // The text is deliberately out of order, so the expected order can come only from sorting:
    // PIO0, PIO2, RLY1.
    ASSERT_EQ(hrxsim_set_boards("RLY1,PIO2,PIO0:info=7"), HRXSIM_OK);
    const uint16_t expected[] = {HRXSIM_PIO << 8 | 0, HRXSIM_PIO << 8 | 2, HRXSIM_RLY << 8 | 1};
    for (uint32_t i = 0; i < 3; ++i) {
        Result r = request("PIO0_0000", IOCTL_HRX_ENUMERATE_BOARDS, le32(i), 16);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(word(r.reply, 0), 0u);
        EXPECT_EQ(half(r.reply, 8), expected[i]);
    }
    Result first = request("PIO0_0000", IOCTL_HRX_ENUMERATE_BOARDS, le32(0), 16);
    EXPECT_EQ(word(first.reply, 4), 410100u);
    EXPECT_EQ(word(first.reply, 12), 7u);
    // Index 3 is one past the last of three boards. The status ends the enumeration, and the
    // serial field stays 0.
    Result past = request("PIO0_0000", IOCTL_HRX_ENUMERATE_BOARDS, le32(3), 16);
    EXPECT_EQ(word(past.reply, 0), static_cast<uint32_t>(HRXERR_PCI_BOARD_NOT_FOUND));
    EXPECT_EQ(word(past.reply, 4), 0u);
}

}  // namespace
}  // namespace hrx::simtest
