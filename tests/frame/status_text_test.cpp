// Status texts: every named code gives its name, every other code the fallback text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "hrxdll32.h"

namespace {

// Checks HRXErr2Txt by calling it through one helper and comparing both the text and the returned
// length. The helper passes a 200-byte local buffer, hands back what was written as a std::string
// and stores the returned length only when the caller asks for it. The tests build on it from
// three sides: chosen edge cases with their lengths, the full list of names, and a sweep over a
// range of codes that shows where names stop and the fallback begins. The null-buffer test calls
// the library directly, because the helper always supplies a buffer.
std::string textOf(int32_t code, int32_t* length = nullptr) {
    char text[200];
    // The fill leaves no zero byte in the buffer, so the string can end only where HRXErr2Txt put
    // its own terminator. With a zeroed buffer, a missing terminator would go unnoticed.
    std::memset(text, 'x', sizeof text);
    const int32_t written = HRXErr2Txt(code, text);
    if (length != nullptr) *length = written;
    // The conversion to std::string copies up to the first zero byte, so the result outlives the
    // local array.
    return text;
}

// Covers the length as well as the text, which the full table further down does not.
TEST(StatusText, NamesAndLengths) {
    struct Case {
        int32_t code;
        const char* text;
    };
    // The codes sit mostly at the edges of the named ranges: 129 has a name and 130 has none, 199
    // and 201 surround the lone 200, 303 is followed by 304, and 400 and 407 lie just outside 401
    // to 406. The two negative codes show that the fallback prints the number as signed, down to
    // INT_MIN.
    const Case cases[] = {
        {0, "HRX_OK"},
        {1, "HRXERR_BOARD_BUSY"},
        {53, "HRX_INVALID_SERIALNO"},
        {74, "HRXERR_ENABLEINTERUPT_FAILED"},
        {84, "HRXERR_DISABLEINTERUPT_FAILED"},
        {94, "HRX_IO_PENDING"},
        {129, "HRXERR_INVALID_WDT_OPERATION"},
        {200, "HRXWARN_OUTPUT_VALUES_CLIPPED"},
        {303, "HRX_OVERRUN"},
        {406, "HRXERR_PCI_INVALID_CLKTYPE"},
        {130, "Unknown error 130"},
        {199, "Unknown error 199"},
        {201, "Unknown error 201"},
        {304, "Unknown error 304"},
        {400, "Unknown error 400"},
        {407, "Unknown error 407"},
        {-1, "Unknown error -1"},
        {INT_MIN, "Unknown error -2147483648"},
    };
    for (const Case& c : cases) {
        // Starts at -1, which no strlen result can equal.
        int32_t length = -1;
        EXPECT_EQ(textOf(c.code, &length), c.text) << c.code;
        // The returned length leaves out the terminator: 6 for "HRX_OK", and 16 for "Unknown error
        // -1", which is 14 characters of prefix plus 2 of number.
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text))) << c.code;
    }
}

// The whole table: each code and the name that is both its header constant and its text.
TEST(StatusText, EveryNamedCodeGivesItsName) {
    // Codes and names are written out as literals rather than taken from the header, so a constant
    // renumbered there cannot change what is expected here.
    const struct {
        int32_t code;
        const char* name;
    } table[] = {
        {0, "HRX_OK"},
        {1, "HRXERR_BOARD_BUSY"},
        {2, "HRXERR_BOARD_NOT_REQUESTED"},
        {3, "HRXERR_BOARD_ALREADY_REQUESTED"},
        {4, "HRXERR_NO_GLOBAL_MEMORY"},
        {5, "HRXERR_TOO_MANY_BOARDS"},
        {6, "HRXERR_GAINS_NOT_SUPPORTED"},
        {7, "HRXERR_INVALID_GAIN_VALUE"},
        {8, "HRXERR_NO_ANALOG_CHANNELS"},
        {9, "HRXERR_CHANNEL_NOT_ANALOG"},
        {10, "HRXERR_INVALID_RANGE"},
        {11, "HRXERR_NO_ANALOG_INPUTS"},
        {12, "HRXERR_CHANNEL_NOT_ANALOG_INPUT"},
        {13, "HRXERR_NULL_POINTER"},
        {14, "HRXERR_NO_ANALOG_OUTPUTS"},
        {15, "HRXERR_CHAN_NOT_ANALOG_OUTPUT"},
        {16, "HRXERR_VALUE_OUT_OF_RANGE"},
        {17, "HRXERR_ILLEGAL_NUM_CHANS"},
        {18, "HRXERR_NO_IRQ_AVAILABLE"},
        {19, "HRXERR_ILLEGAL_CHANS_IN_ARRAY"},
        {20, "HRXERR_ILLEGAL_NUM_SCANS"},
        {21, "HRXERR_LOST_DATA_IN_ISR"},
        {22, "HRXERR_ILLEGAL_FREQ"},
        {23, "HRXERR_NO_PROG_DIGITAL"},
        {24, "HRXERR_INVALID_CHARS"},
        {25, "HRXERR_INVALID_NUM_CHARS"},
        {26, "HRXERR_PORT_NOT_BIDIRECTIONAL"},
        {27, "HRXERR_NOT_DIGITAL_INPUT"},
        {28, "HRXERR_ILLEGAL_PORT"},
        {29, "HRXERR_PORT_NOT_INPUT"},
        {30, "HRXERR_ILLEGAL_BIT"},
        {31, "HRXERR_NOT_DIGITAL_OUTPUT"},
        {32, "HRXERR_ILLEGAL_DIGOUT_VALUE"},
        {33, "HRXERR_PORT_NOT_OUTPUT"},
        {34, "HRXERR_NO_COUNTERS"},
        {35, "HRXERR_INVALID_COUNTER"},
        {36, "HRXERR_INVALID_REF_FREQ"},
        {37, "HRXERR_INVALID_OUTPUT_FREQ"},
        {38, "HRXERR_NOT_WATCHDOG"},
        {39, "HRXERR_UNRECOGNISED_BOARD"},
        {40, "HRXERR_INVALID_BASEADDR"},
        {41, "HRXERR_INVALID_IRQ"},
        {42, "HRXERR_INVALID_DMACHAN"},
        {43, "HRXERR_NO_DATA"},
        {44, "HRXERR_STILL_ACQUIRING"},
        {45, "HRXERR_NO_DMA_AVAILABLE"},
        {46, "HRXERR_DMA_IN_USE"},
        {47, "HRXERR_BUFFER_TOO_SMALL"},
        {48, "HRXERR_INVALID_MODE_VALUE"},
        {49, "HRXERR_HARDWARE_MISSING"},
        {50, "HRXERR_UNSUPPORTED_OS"},
        {51, "HRXERR_GETSERIALNO_FAILED"},
        {52, "HRXERR_FAILED_RELEASEBOARDID"},
        {53, "HRX_INVALID_SERIALNO"},
        {54, "HRXERR_UNRECOGNISED_DEVICECODE"},
        {55, "HRXERR_UNRECOGNISED_PORTCODE"},
        {56, "HRXERR_UNRECOGNISED_DEVICE"},
        {57, "HRXERR_FAILEDCLOSE"},
        {58, "HRXERR_READPORT_FAILED"},
        {59, "HRXERR_WRITEPORT_FAILED"},
        {60, "HRXERR_INIT8255MODES_FAILED"},
        {61, "HRXERR_NTDRIVER_DEVICESOUTOFORDER"},
        {62, "HRXERR_DEVICECODENOTFOUND"},
        {63, "HRXERR_DEVICEOPEN"},
        {64, "HRXERR_INVALID8255MODE"},
        {65, "HRXERR_INVALIDIODIR"},
        {66, "HRXERR_INVALID_BITNO"},
        {67, "HRXERR_INVALID_BITSET"},
        {68, "HRXERR_WRITEBIT_FAILED"},
        {69, "HRXERR_INVALID_PACERCLOCK"},
        {70, "HRXERR_NOPACERCLOCK"},
        {71, "HRXERR_PACERCLOCKINUSE"},
        {72, "HRXERR_INITPACER_FAILED"},
        {73, "HRXERR_STOPPACER_FAILED"},
        {74, "HRXERR_ENABLEINTERUPT_FAILED"},
        {75, "HRXERR_INITCLOCK_FAILED"},
        {76, "HRXERR_UNEXPECTED_CLOCKNO"},
        {77, "HRXERR_UNSUPPORTED_BOARD"},
        {78, "HRXERR_ADDPACER_FAILED"},
        {79, "HRXERR_PACER_CLOCK_HANDLES_INUSE"},
        {80, "HRXERR_PACER_NOT_INITIALISED"},
        {81, "HRXERR_INVALID_INTERRUPT_INDEX"},
        {82, "HRXERR_FAILED_ENABLE_INTERRUPT"},
        {83, "HRXERR_FAILED_ADD_ACTION"},
        {84, "HRXERR_DISABLEINTERUPT_FAILED"},
        {85, "HRXERR_CANCELLED"},
        {86, "HRXERR_FAILED_PROGRAM_CNTRLCTRL"},
        {87, "HRXERR_INVALID_BYTECOUNT"},
        {88, "HRXERR_FAILED_MAP_BUFFER"},
        {89, "HRXERR_FAILED_LOCK_BUFFER"},
        {90, "HRXERR_FAILED_MAP_BUFFER_SYS"},
        {91, "HRXERR_INTERNAL_DRIVER_ERROR"},
        {92, "HRXERR_FAILED_CREATE_OVERLAP_EVENT"},
        {93, "HRXERR_FAILED_RESET_OVERLAP"},
        {94, "HRX_IO_PENDING"},
        {95, "HRXERR_WAIT_FAILED"},
        {96, "HRXERR_ALLOCATE_FAILED"},
        {97, "HRXERR_RELEASE_FAILED"},
        {98, "HRXERR_INVALID_IO_DIRECTION"},
        {99, "HRXERR_INIT_ISODIG_MODES_FAILED"},
        {100, "HRX_NOTIMPLEMENTED"},
        {101, "HRXERR_INVALID_DEVICE_NUMBER"},
        {102, "HRXERR_HANDLER_ABORTED"},
        {103, "HRXERR_FAILED_CLEAR_HANDLER"},
        {104, "HRXERR_UNSUPPORTED_8255_MODE"},
        {105, "HRXERR_UNSUPPORTED_A_DIRECTION"},
        {106, "HRXERR_UNSUPPORTED_B_DIRECTION"},
        {107, "HRXERR_UNSUPPORTED_C_DIRECTION"},
        {108, "HRXERR_UNSUPPORTED_ISODIG_MODE"},
        {109, "HRXERR_BLOCKIO_NOT_SUPPORTED"},
        {110, "HRXERR_ILLEGAL_COMBINATION"},
        {111, "HRXERR_MISSING_OPTION"},
        {112, "HRXERR_INITAOUTMODES_FAILED"},
        {113, "HRXERR_INVALID_CHANNEL_NUMBER"},
        {114, "HRXERR_INPUT_CONVERSION_TIMEOUT"},
        {115, "HRXERR_FIFO_ERROR"},
        {116, "HRXERR_AUTOSEL_NOT_SUPPORTED"},
        {117, "HRXERR_INVALID_SAMPLE_FREQ"},
        {118, "HRXERR_READBLOCK_FAILED"},
        {119, "HRXERR_PACER_CLOCK_HANDLE_INUSE"},
        {120, "HRXERR_FIFO_OVERFLOW"},
        {121, "HRXERR_AUTOCAL_NOT_SUPPORTED"},
        {122, "HRXERR_AUTOCAL_FAILED"},
        {123, "HRXERR_INVALID_COUNTER_VALUE"},
        {124, "HRXERR_INVALID_COUNTER_INPUT"},
        {125, "HRXERR_SETWDT_FAILED"},
        {126, "HRXERR_READWDT_FAILED"},
        {127, "HRXERR_WDTACCESS_TOOSOON"},
        {128, "HRXERR_ACCESS_WDT_FAILED"},
        {129, "HRXERR_INVALID_WDT_OPERATION"},
        {200, "HRXWARN_OUTPUT_VALUES_CLIPPED"},
        {300, "HRX_RUNNING"},
        {301, "HRX_FINISHED"},
        {302, "HRX_IDLE"},
        {303, "HRX_OVERRUN"},
        {401, "HRXERR_PCI_BIOS_NOT_PRESENT"},
        {402, "HRXERR_PCI_BOARD_NOT_FOUND"},
        {403, "HRXERR_PCI_ISR_NOT_AVAIL"},
        {404, "HRXERR_PCI_ISR_FUNCTION_ACTIVE"},
        {405, "HRXERR_PCI_INVALID_CLKSRC"},
        {406, "HRXERR_PCI_INVALID_CLKTYPE"},
    };
    // 130 codes from 0 to 129, one at 200, four from 300 and six from 401 make 141. A row dropped
    // or added by mistake shows up here, since the loop below checks only the rows that exist.
    EXPECT_EQ(sizeof table / sizeof table[0], 141u);
    for (const auto& row : table) EXPECT_EQ(textOf(row.code), row.name) << row.code;
}

// The reverse of the table test: it also proves that codes outside the ranges have no name.
TEST(StatusText, NamedCodesAreTheFiveRuns) {
    int named = 0;
    // The sweep begins below zero and ends well past 406, so both outer edges and the gaps between
    // ranges are covered: 506 codes, of which 365 must give the fallback.
    for (int32_t code = -5; code <= 500; ++code) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. A code counts as named when its text does not begin with the fallback
        // wording.
        const bool isNamed = textOf(code).rfind("Unknown error ", 0) != 0;
        const bool inRun = (code >= 0 && code <= 129) || code == 200 ||
                           (code >= 300 && code <= 303) || (code >= 401 && code <= 406);
        EXPECT_EQ(isNamed, inRun) << code;
        // The bool adds 1 or 0.
        named += isNamed;
    }
    // Must agree with the row count of the table test; a new code means changing the table, the
    // ranges above and both totals.
    EXPECT_EQ(named, 141);
}

// Links the header to the texts: each constant goes in as a number and must come back as its own
// identifier. If HRXERR_NULL_POINTER became 14, the text would be "HRXERR_NO_ANALOG_OUTPUTS" and
// the check would fail.
TEST(StatusText, HeaderConstantsAreTheirOwnTexts) {
    EXPECT_EQ(textOf(HRXERR_NULL_POINTER), "HRXERR_NULL_POINTER");
    EXPECT_EQ(textOf(HRXERR_WDTACCESS_TOOSOON), "HRXERR_WDTACCESS_TOOSOON");
    EXPECT_EQ(textOf(HRXERR_PCI_BOARD_NOT_FOUND), "HRXERR_PCI_BOARD_NOT_FOUND");
    EXPECT_EQ(textOf(HRX_RUNNING), "HRX_RUNNING");
}

TEST(StatusText, NullTextWritesNothing) {
    // Code 0 has a six-character name, so the 0 returned here is not that name's length: without a
    // buffer the call reports no characters written.
    EXPECT_EQ(HRXErr2Txt(0, nullptr), 0);
}

}  // namespace
