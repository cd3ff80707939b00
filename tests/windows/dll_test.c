/* hrxdll32.dll through its import library and its export table, on every path that needs no
 * board driver: status texts, the argument checks that come before any request, absent boards
 * and devices, device records, buffers and discovery with no boards; and, on stand-in devices
 * (stand_in.h), real handles and events and the requests that the OS refuses. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "harness.h"
#include "hrxdll32.h"
#include "stand_in.h"

/* A value that is no handle of this process: where a check wrongly lets a call through to the
 * OS, the call fails instead of touching a real object. */
#define FOREIGN_HANDLE ((HANDLE)(uintptr_t)0x00FEDC00u)

/* Zeroes the record before HRXInitHandle, because that call sets the two handles and the watchdog
   time and leaves other fields as they were. Without the memset, deviceCode, portCode and
   lastError would hold stack garbage. */
static HRXDEVICE preparedDevice(void) {
    HRXDEVICE device;
    memset(&device, 0, sizeof device);
    HRXInitHandle(&device);
    return device;
}

/* The event is unnamed, manual reset and unsignalled. Manual reset matters: a successful wait on
   an auto-reset event would clear it, and the helpers below would then change the state that they
   look at. The caller closes the handle. */
static HANDLE newEvent(void) {
    return CreateEventA(NULL, TRUE, FALSE, NULL);
}

/* A board record as HRXGetBoardId fills it, with no base device open. */
static HRXBOARDID boardRecord(const char* kind, int number, int32_t boardType) {
    HRXBOARDID board;
    memset(&board, 0, sizeof board);
    board.serialNo = 0x1234;
    snprintf(board.path, sizeof board.path, "\\\\.\\PCI%s%d_0000", kind, number);
    for (int n = 0; n < 3; ++n) {
        snprintf(board.counterPath[n], sizeof board.counterPath[n], "\\\\.\\PCI%s%d_540%d", kind,
                 number, n);
    }
    board.boardType = boardType;
    return board;
}

/* A buffer from HRXAllocate, or NULL (a failed check) when there is none. */
static HRXBUFFER* allocated(uint32_t size) {
    /* Starts at NULL so that a failed allocation can be told from a good one. Callers must test
       the result before they use it, since a failed check here does not stop the test. */
    HRXBUFFER* buffer = NULL;
    CHECK_EQ(0, HRXAllocate(&buffer, size));
    return buffer;
}

/* A timeout of 0 polls instead of blocking. A failed wait also counts as not signalled, so a
   closed handle passes a "not signalled" check; pair it with isLiveEvent where that difference
   matters. */
static int eventIsSignalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}
/* A wait on a closed or foreign handle returns WAIT_FAILED, while a live event gives either
   WAIT_OBJECT_0 or WAIT_TIMEOUT. Both of those count as live here. */
static int isLiveEvent(HANDLE event) {
    return WaitForSingleObject(event, 0) != WAIT_FAILED;
}

/* ---- Status texts ------------------------------------------------------------------------- */

static void Err2TxtNamesEveryCodeOfTheTableAndFallsBackInTheGaps(void) {
    /* The rows sit on both sides of each gap: 129 has a name and 130 has none, 200 stands alone
       between 199 and 201, and 401 to 406 end before 407. The two negative codes show that the
       fallback prints the number as signed. */
    static const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "HRX_OK"},
        {1, "HRXERR_BOARD_BUSY"},
        {53, "HRX_INVALID_SERIALNO"},
        {74, "HRXERR_ENABLEINTERUPT_FAILED"},
        {84, "HRXERR_DISABLEINTERUPT_FAILED"},
        {94, "HRX_IO_PENDING"},
        {129, "HRXERR_INVALID_WDT_OPERATION"},
        {130, "Unknown error 130"},
        {199, "Unknown error 199"},
        {200, "HRXWARN_OUTPUT_VALUES_CLIPPED"},
        {201, "Unknown error 201"},
        {300, "HRX_RUNNING"},
        {303, "HRX_OVERRUN"},
        {304, "Unknown error 304"},
        {400, "Unknown error 400"},
        {401, "HRXERR_PCI_BIOS_NOT_PRESENT"},
        {406, "HRXERR_PCI_INVALID_CLKTYPE"},
        {407, "Unknown error 407"},
        {-1, "Unknown error -1"},
        {INT32_MIN, "Unknown error -2147483648"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char text[200];
        /* Filling the text with 'x' leaves no zero byte behind, so the string comparison can
           succeed only if HRXErr2Txt writes its own terminator. */
        memset(text, 'x', sizeof text);
        hrxCase("code %ld", (long)cases[i].code);
        const int32_t written = HRXErr2Txt(cases[i].code, text);
        CHECK_STREQ(cases[i].text, text);
        /* The return value is the length without the terminator, so code 0 with "HRX_OK" returns
           6. */
        CHECK_EQ(strlen(cases[i].text), written);
    }

    /* Counts the codes that do not get the fallback, recognised by its first 14 characters. The
       130 codes from 0 to 129, one at 200, four from 300 to 303 and six from 401 to 406 make the
       141 expected below. A new named code in this range changes that number. */
    int named = 0;
    for (int32_t code = 0; code <= 406; ++code) {
        char text[200];
        HRXErr2Txt(code, text);
        if (strncmp(text, "Unknown error ", 14) != 0) ++named;
    }
    hrxCase("");
    CHECK_EQ(141, named);
}

/* A null text is answered with 0, a written length of nothing, and not with code 13 as for a null
   record. */
static void Err2TxtWritesNothingForANullText(void) {
    CHECK_EQ(0, HRXErr2Txt(0, NULL));
}

/* ---- Argument checks that come before any request ----------------------------------------- */

static void EveryExportRefusesANullRecordWith13(void) {
    /* The companion arguments are real objects, so that where a call takes two records the 13 can
       come only from the one passed as NULL. */
    HRXDEVICE device = preparedDevice();
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    HRXBUFFER* buffer = NULL;
    uint8_t byte = 0;
    uint8_t block[20] = {0};
    uint32_t word = 0;
    int16_t sample = 0;
    uint16_t half = 0;

    CHECK_EQ(13, HRXInitHandle(NULL));
    CHECK_EQ(13, HRXOpen(NULL, &board, 0, 0, 0));
    CHECK_EQ(13, HRXOpen(&device, NULL, 0, 0, 0));
    CHECK_EQ(13, HRXClose(NULL));
    CHECK_EQ(13, HRXWait(NULL, 0));
    CHECK_EQ(13, HRXGetLastError(NULL, &word));
    CHECK_EQ(13, HRXAllocate(NULL, 8));
    CHECK_EQ(13, HRXRelease(NULL));
    /* Here the argument itself is valid but points to a null buffer pointer. That is refused with
       the same code as a null argument, which is what makes a second release of a buffer harmless
       later on. */
    CHECK_EQ(13, HRXRelease(&buffer));
    CHECK_EQ(13, HRXGetBoardId(NULL, HRX_BOARD_PIO, 0));
    CHECK_EQ(13, HRXReleaseBoardId(NULL));
    CHECK_EQ(13, HRXReadPort(NULL, &byte));
    CHECK_EQ(13, HRXReadPort16(NULL, &half));
    CHECK_EQ(13, HRXWritePort(NULL, 0));
    CHECK_EQ(13, HRXWritePort16(NULL, 0));
    CHECK_EQ(13, HRXWriteBit(NULL, 0, 0));
    CHECK_EQ(13, HRXInit8255Modes(NULL, 0, 0, 0, 0, 3));
    CHECK_EQ(13, HRXInitIsoDigModes(NULL, 0, 0, 0, 0, 0));
    CHECK_EQ(13, HRXInitPCIDio(NULL, 0));
    CHECK_EQ(13, HRXInitAOutModes(NULL, 0, 1, 1, 1, 1));
    CHECK_EQ(13, HRXInitPCIRelay(NULL, 0));
    CHECK_EQ(13, HRXReadPortAin(NULL, 0, 0, 0, &sample));
    CHECK_EQ(13, HRXAutoCalAin(NULL, 0, &sample, &half));
    /* Both record arguments are tried in turn, here and for HRXOpen and HRXAddPacerBlockIo, since
       each has to be checked before it is read. */
    CHECK_EQ(13, HRXReadBlockAin(NULL, &device, 0, 0, 0, NULL, 0, 0));
    CHECK_EQ(13, HRXReadBlockAin(&board, NULL, 0, 0, 0, NULL, 0, 0));
    CHECK_EQ(13, HRXProgramCounter(NULL, 2));
    CHECK_EQ(13, HRXInitPacer(NULL));
    CHECK_EQ(13, HRXStartPacer(NULL, 10));
    CHECK_EQ(13, HRXStopPacer(NULL));
    CHECK_EQ(13, HRXAcquireAPacer(NULL));
    CHECK_EQ(13, HRXReleaseAPacer(NULL));
    CHECK_EQ(13, HRXAddPacerFunction(NULL, 0, &word));
    CHECK_EQ(13, HRXAddPacerBlockIo(NULL, &board, 0, NULL, NULL, 0, 0));
    CHECK_EQ(13, HRXAddPacerBlockIo(&device, NULL, 0, NULL, NULL, 0, 0));
    CHECK_EQ(13, HRXWatchdog(NULL, 0, &byte));
    CHECK_EQ(13, HRXSetWdt(NULL, block));
    CHECK_EQ(13, HRXReadWdt(NULL, block));
}

/* Rows with two wrong arguments fix the order. Kind 0 with device 10 and port code 3 gives 55, so
   the port code is judged before the device number; with port code 2 the same device number gives
   101. Kinds 3 and 5 accept port code 9 and fail only on the device number. */
static void OpenChecksKindPortCodeAndDeviceNumberInThatOrder(void) {
    static const struct {
        uint32_t kind;
        uint16_t deviceNo, portCode;
        int32_t result;
    } cases[] = {
        {7, 0, 0, 54},   {0xFFFFFFFFu, 0, 0, 54}, {0, 10, 3, 55}, {0, 10, 2, 101},
        {6, 0, 1, 55},   {1, 0, 3, 55},           {4, 0, 4, 55},  {2, 0, 3, 55},
        {3, 10, 9, 101}, {5, 0xFFFF, 9, 101},
    };
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        HRXDEVICE device = preparedDevice();
        /* The planted handle shows that a refused open still clears hDevice. A caller therefore
           cannot go on using an old handle after a failure, and must close a device before it
           opens the record again. */
        device.hDevice = FOREIGN_HANDLE;
        hrxCase("kind %lu, device %u, port code %u", (unsigned long)cases[i].kind,
                cases[i].deviceNo, cases[i].portCode);
        CHECK_EQ(cases[i].result,
                 HRXOpen(&device, &board, cases[i].kind, cases[i].deviceNo, cases[i].portCode));
        CHECK(device.hDevice == NULL);
        CHECK(device.overlapped.hEvent == NULL);
    }
}

/* The bit limit depends on the device and its port: bit 8 is refused on relay port 0 and isolated
   ports 0 and 1, while relay port 2 takes bits up to 15 in this check. The order is bit, value,
   then the relay port itself: relay port 2 gives 66 for bit 16, 67 for value 2, and 31 only when
   both are in range. */
static void WriteBitChecksBitAndValueByDevice(void) {
    static const struct {
        uint32_t deviceCode;
        uint16_t portCode;
        uint8_t bitNo, value;
        int32_t result;
    } cases[] = {
        {HRX_DEVCODE_8255, 0, 16, 0, 66},   {HRX_DEVCODE_8255, 0, 3, 2, 67},
        {HRX_DEVCODE_8255, 0, 16, 2, 66},   {HRX_DEVCODE_RELAY, 2, 0, 1, 31},
        {HRX_DEVCODE_RELAY, 2, 15, 0, 31},  {HRX_DEVCODE_RELAY, 0, 8, 1, 66},
        {HRX_DEVCODE_ISOPORT, 1, 8, 1, 66}, {HRX_DEVCODE_ISOPORT, 0, 8, 0, 66},
        {HRX_DEVCODE_RELAY, 2, 16, 0, 66},  {HRX_DEVCODE_RELAY, 2, 0, 2, 67},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        HRXDEVICE device = preparedDevice();
        device.deviceCode = cases[i].deviceCode;
        device.portCode = cases[i].portCode;
        /* The odd value is a marker. A refused argument must leave lastError alone, since that
           field is for errors from the OS. */
        device.lastError = 1234;
        hrxCase("device code %lu, port code %u, bit %u, value %u",
                (unsigned long)cases[i].deviceCode, cases[i].portCode, cases[i].bitNo,
                cases[i].value);
        CHECK_EQ(cases[i].result, HRXWriteBit(&device, cases[i].bitNo, cases[i].value));
        CHECK_EQ(1234, device.lastError);
    }
    /* Bits that pass the checks reach the event reset, which fails on a record with no event. */
    HRXDEVICE device = preparedDevice();
    /* Bit 15 is accepted on isolated port 2, although ports 0 and 1 stop below 8. The code 93
       proves it, because the event reset comes after the argument checks in this call. */
    device.deviceCode = HRX_DEVCODE_ISOPORT;
    device.portCode = 2;
    hrxCase("isolated port C, bit 15");
    CHECK_EQ(93, HRXWriteBit(&device, 15, 1));
}

/* The checks run in the order mode, channel, range. Channel 200 with mode 2 gives 48 for the mode,
   and channel 16 with range 4 gives 113 for the channel. The channel limit depends on the mode: 8
   is refused in mode 1, while mode 0 goes up to 15. */
static void SingleConversionResetsTheEventThenChecksModeChannelAndRange(void) {
    static const struct {
        uint8_t channel, range, mode;
        int32_t result;
    } cases[] = {
        {0, 0, 2, 48}, {200, 0, 2, 48}, {8, 0, 1, 113}, {16, 0, 0, 113},
        {3, 4, 1, 7},  {16, 4, 0, 113}, {15, 4, 0, 7},
    };
    HRXDEVICE device = preparedDevice();
    int16_t sample = 0x55;
    /* Mode 5 is wrong as well, yet the result is 93 for the missing event, so the reset comes
       before the argument checks. HRXWriteBit has these two the other way round. */
    CHECK_EQ(93, HRXReadPortAin(&device, 0, 0, 5, &sample));

    device.overlapped.hEvent = newEvent();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        hrxCase("channel %u, range %u, mode %u", cases[i].channel, cases[i].range, cases[i].mode);
        /* The event is signalled before each call so that finding it unsignalled afterwards proves
           a reset, even though the call was refused. A caller must not expect an earlier signal to
           survive a refused conversion. */
        SetEvent(device.overlapped.hEvent);
        CHECK_EQ(cases[i].result,
                 HRXReadPortAin(&device, cases[i].channel, cases[i].range, cases[i].mode, &sample));
        CHECK(!eventIsSignalled(device.overlapped.hEvent));
    }
    /* The sample still holds its first value after all the refusals, so a caller sees no half-made
       result. */
    CHECK_EQ(0x55, sample);
    CloseHandle(device.overlapped.hEvent);
}

/* Operation 9 on a record with no event gives 93 and not 129, so the event reset is done first
   here too. The operation is a signed number, hence the row with -1 as well as the one just above
   the accepted 4. */
static void WatchdogResetsTheEventThenChecksTheOperation(void) {
    HRXDEVICE device = preparedDevice();
    const uint8_t value = 7;
    CHECK_EQ(93, HRXWatchdog(&device, 9, &value));
    device.overlapped.hEvent = newEvent();
    CHECK_EQ(129, HRXWatchdog(&device, 5, &value));
    CHECK_EQ(129, HRXWatchdog(&device, -1, &value));
    CloseHandle(device.overlapped.hEvent);
}

/* Arguments are judged from left to right, and the first wrong one names the error: (1, 9, 9, 9)
   gives 104 for the mode alone. The isolated call shares 105, 106 and 107 with the 8255 call but
   reports a wrong mode as 108. The last argument has its own limits in each: 4 is too large for
   the isolated call, while the 8255 call refuses 2 and 8. */
static void ConfigurationRequestsCheckTheirArgumentsInOrder(void) {
    static const struct {
        int isolated;
        int32_t mode, a, b, c;
        int32_t result;
    } modes[] = {
        {0, 1, 0, 0, 3, 104}, {0, 0, 2, 0, 3, 105},  {0, 0, 0, 2, 3, 106},  {0, 0, 0, 0, 2, 107},
        {0, 0, 0, 0, 8, 107}, {0, 1, 9, 9, 9, 104},  {1, 0, -1, 0, 0, 105}, {1, 0, 0, 0, 4, 107},
        {1, 1, 9, 0, 0, 108}, {1, 0, 0, -1, 0, 106}, {1, 0, 4, 4, 4, 105},
    };
    /* The rows end in 110 or 111 before anything is sent. A set that passes both checks is (5, 2,
       1, 2), used in the next test, where the call gets as far as the request and returns 112. */
    static const struct {
        uint16_t options[4];
        int32_t result;
    } options[] = {
        {{0, 1, 1, 3}, 110},
        {{1, 2, 1, 0}, 111},
        {{3, 0, 0, 0}, 110},
        {{2, 1, 4, 1}, 111},
    };
    HRXBOARDID board = boardRecord("DIO", 0, HRX_BOARDTYPE_DIO);
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        hrxCase("%s (%ld, %ld, %ld, %ld)", modes[i].isolated ? "isolated" : "8255",
                (long)modes[i].mode, (long)modes[i].a, (long)modes[i].b, (long)modes[i].c);
        /* The planted handle must survive the call. A refused argument leaves the base device
           open, in contrast to a request that the OS refuses, after which the library closes it
           and sets hBoard to NULL. */
        board.hBoard = FOREIGN_HANDLE;
        const int32_t result =
            modes[i].isolated
                ? HRXInitIsoDigModes(&board, 0, modes[i].mode, modes[i].a, modes[i].b, modes[i].c)
                : HRXInit8255Modes(&board, 0, modes[i].mode, modes[i].a, modes[i].b, modes[i].c);
        CHECK_EQ(modes[i].result, result);
        CHECK(board.hBoard == FOREIGN_HANDLE);
    }
    for (size_t i = 0; i < sizeof options / sizeof options[0]; ++i) {
        const uint16_t* o = options[i].options;
        hrxCase("options (%u, %u, %u, %u)", o[0], o[1], o[2], o[3]);
        board.hBoard = FOREIGN_HANDLE;
        CHECK_EQ(options[i].result, HRXInitAOutModes(&board, 0, o[0], o[1], o[2], o[3]));
        CHECK(board.hBoard == FOREIGN_HANDLE);
    }
}

/* All arguments here are valid, so each call gets as far as its request, which fails because
   hBoard is NULL. The code tells which family of call failed. HRXInitIsoDigModes and HRXInitPCIDio
   share 99, and the 130 of HRXInitPCIRelay has no name in the table of status texts. */
static void ConfigurationRequestsWithoutABaseDeviceFailWithTheirOwnCodes(void) {
    HRXBOARDID board = boardRecord("DIO", 0, HRX_BOARDTYPE_DIO);
    CHECK_EQ(60, HRXInit8255Modes(&board, 0, 0, 3, 1, 7));
    CHECK_EQ(99, HRXInitIsoDigModes(&board, 0, 0, 3, 3, 2));
    CHECK_EQ(99, HRXInitPCIDio(&board, 0));
    CHECK_EQ(112, HRXInitAOutModes(&board, 0xFFFF, 5, 2, 1, 2));
    CHECK_EQ(130, HRXInitPCIRelay(&board, 0));
    CHECK(board.hBoard == NULL);
}

/* Types 41, 42, 43 and 45 pass the board check; the rows with 0, 40, 44 and 46 give 39. Type 43 on
   port 0 then gives 35 whatever the input, so input 9 is not reported as wrong there, although
   type 41 accepts port 0. Only after that is the input judged, with 124. */
static void ProgramCounterChecksBoardTypeThenInputBeforeSending(void) {
    static const struct {
        int32_t boardType;
        uint16_t portCode;
        uint8_t input;
        int32_t result;
    } cases[] = {
        {44, 1, 2, 39},
        {40, 1, 2, 39},
        {46, 1, 2, 39},
        {0, 1, 2, 39},
        {43, 0, 2, 35},
        {43, 0, 9, 35},
        {41, 0, 0, 124},
        {41, 0, 1, 124},
        {42, 1, 3, 124},
        {45, 2, 4, 124},
        {41, 0, 5, 124},
        {41, 0, 7, 124},
        {43, 1, 255, 124},
        /* Past the checks, the command's event reset fails on a record with no event. */
        {41, 0, 6, 93},
        {43, 2, 2, 93},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        HRXDEVICE device = preparedDevice();
        device.boardType = cases[i].boardType;
        device.portCode = cases[i].portCode;
        /* The marker must survive in the last two rows as well: a failed event reset returns 93
           but does not store an error in the record. */
        device.lastError = 1234;
        hrxCase("board type %ld, port code %u, input %u", (long)cases[i].boardType,
                cases[i].portCode, cases[i].input);
        CHECK_EQ(cases[i].result, HRXProgramCounter(&device, cases[i].input));
        CHECK_EQ(1234, device.lastError);
    }
}

/* HRXInitPacer works on counters 0 and 1 as a pair, and HRXAcquireAPacer works on counter 2 alone.
   The test plants handles in one group at a time to show that each call looks only at the counters
   it needs. */
static void PacerOperationsCheckPathsAndHandlesBeforeOpeningAnything(void) {
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    uint32_t value = 77;

    /* Only the second path of the pair is empty, yet nothing is opened. Both paths are checked
       before the first open, so a bad record cannot leave counter 0 held. */
    board.counterPath[1][0] = '\0';
    CHECK_EQ(70, HRXInitPacer(&board));
    board.counterPath[2][0] = '\0';
    CHECK_EQ(70, HRXAcquireAPacer(&board));

    /* A new record brings back the paths emptied above, so that the results below come from the
       handles and not from the path check. */
    board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    /* With one handle of the pair set, the record counts as in use for HRXInitPacer (79) and as
       not ready for the start, stop and function calls (80). Counter 0 stays NULL, so no half is
       opened next to the other. */
    board.counter[1].hDevice = FOREIGN_HANDLE;
    CHECK_EQ(79, HRXInitPacer(&board));
    CHECK(board.counter[0].hDevice == NULL);
    CHECK_EQ(80, HRXStartPacer(&board, 10));
    CHECK_EQ(80, HRXStopPacer(&board));
    CHECK_EQ(80, HRXAddPacerFunction(&board, 1, &value));
    /* The refused call leaves the caller's value as it was. */
    CHECK_EQ(77, value);
    CHECK_EQ(80, HRXReleaseAPacer(&board));
    board.counter[2].hDevice = FOREIGN_HANDLE;
    CHECK_EQ(119, HRXAcquireAPacer(&board));

    /* With both handles of the pair set, the start call gets past its handle check and goes on to
       the period. The value 0x100000, which is 1048576, is already too large. */
    board.counter[0].hDevice = FOREIGN_HANDLE;
    CHECK_EQ(69, HRXStartPacer(&board, 0x100000u));
    CHECK_EQ(69, HRXStartPacer(&board, 0xFFFFFFFFu));
    /* The board type is checked even though both handles are set and 10 is an accepted period. A
       refusal at this stage closes nothing, as the final check on the two planted handles shows. */
    board.boardType = HRX_BOARDTYPE_WDT;
    CHECK_EQ(70, HRXStartPacer(&board, 10));
    board.boardType = 0;
    CHECK_EQ(70, HRXStartPacer(&board, 10));
    CHECK(board.counter[0].hDevice == FOREIGN_HANDLE && board.counter[1].hDevice == FOREIGN_HANDLE);
}

/* The two buffers differ by one byte, 100 against 99, and each call asks for 100, so one is
   exactly large enough and the other just too small. The counts 5 and 6 show which buffers a
   refused call has already changed. */
static void PacerBlockIoChecksClockAndBuffersBeforeTheRequest(void) {
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    HRXDEVICE device = preparedDevice();
    HRXBUFFER* first = allocated(100);
    HRXBUFFER* second = allocated(99);
    if (first == NULL || second == NULL) return;
    first->count = 5;
    second->count = 6;

    /* Both buffers are NULL here, yet the result is 80, so the sample clock is looked at before
       the buffers. */
    CHECK_EQ(80, HRXAddPacerBlockIo(&device, &board, 1, NULL, NULL, 100, 0));
    board.counter[0].hDevice = FOREIGN_HANDLE;
    board.counter[1].hDevice = FOREIGN_HANDLE;
    /* The first buffer is required, even when a second one is given. The second is optional, as
       the last call of this test shows by passing NULL for it. */
    CHECK_EQ(13, HRXAddPacerBlockIo(&device, &board, 1, NULL, second, 100, 0));
    CHECK_EQ(47, HRXAddPacerBlockIo(&device, &board, 1, second, NULL, 100, 0));
    CHECK_EQ(6, second->count);
    /* The buffers are handled one after the other: the first fits and has its count cleared, then
       the second is too small and keeps its 6. After a 47 the caller cannot rely on the first
       buffer's old count. */
    CHECK_EQ(47, HRXAddPacerBlockIo(&device, &board, 1, first, second, 100, 0));
    CHECK_EQ(0, first->count);
    CHECK_EQ(6, second->count);
    /* Past the checks (a size equal to the byte count passes), the event reset fails. */
    CHECK_EQ(93, HRXAddPacerBlockIo(&device, &board, 1, first, NULL, 100, 0));

    HRXRelease(&first);
    HRXRelease(&second);
}

/* The period is judged first, then the channel, then the range: period 3 with range 4 gives 117,
   and channel 20 with range 4 gives 113. Flag 0x80 with period 0 gives 116. The shortest period
   depends on the range, and the rows stay below it with 22, 23, 99 and 999 for ranges 0 to 3. Flag
   0x01 lowers the channel limit so that 8 is refused, and the flags 0x7E do not. */
static void BlockAcquisitionChecksBeforeLoadingTheSampleClock(void) {
    static const struct {
        uint8_t channel, range, flags;
        uint32_t samples;
        uint16_t period;
        int32_t result;
    } cases[] = {
        {0, 0, 0x80, 10, 0, 116},   {0, 0, 0, 10, 4, 117},  {0, 0, 0, 10, 16385, 117},
        {0, 0, 0, 10, 22, 117},     {0, 1, 0, 10, 23, 117}, {0, 2, 0, 10, 99, 117},
        {0, 3, 0, 10, 999, 117},    {0, 4, 0, 10, 3, 117},  {8, 0, 0x01, 10, 0, 113},
        {16, 0, 0, 10, 0, 113},     {20, 4, 0, 10, 5, 113}, {3, 4, 0, 10, 5, 7},
        {15, 4, 0x7E, 10, 1000, 7},
    };
    HRXBOARDID board = boardRecord("ADC", 0, HRX_BOARDTYPE_ADC);
    HRXDEVICE ai = preparedDevice();
    HRXBUFFER* buffer = allocated(20);
    if (buffer == NULL) return;

    /* The acquired counter comes first, whatever else is wrong. */
    CHECK_EQ(80, HRXReadBlockAin(&board, &ai, 200, 9, 0x80, NULL, 0xFFFFFFFFu, 1));
    /* From here on the record counts as having an acquired counter, so the later checks can be
       reached without a device. */
    board.counter[2].hDevice = FOREIGN_HANDLE;
    CHECK_EQ(13, HRXReadBlockAin(&board, &ai, 0, 0, 0, NULL, 10, 0));
    buffer->count = 9;
    /* A sample takes two bytes. The buffer of 20 bytes holds 10 samples, and 11 would need 22. */
    CHECK_EQ(47, HRXReadBlockAin(&board, &ai, 0, 0, 0, buffer, 11, 0));
    /* Twice 0x80000000 is 0x100000000, which is 0 when cut to 32 bits. A size check made on that
       product would let the call through, so this row guards the comparison against overflow. */
    CHECK_EQ(47, HRXReadBlockAin(&board, &ai, 0, 0, 0, buffer, 0x80000000u, 0));
    CHECK_EQ(9, buffer->count);
    /* Past the buffer checks, the event reset of the analog input group fails. */
    CHECK_EQ(93, HRXReadBlockAin(&board, &ai, 0, 0, 0, buffer, 10, 0));
    /* The count is cleared once the buffer has been accepted, before the event reset. A call that
       fails later therefore reports an empty buffer and not the data of an earlier run. */
    CHECK_EQ(0, buffer->count);

    ai.overlapped.hEvent = newEvent();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        hrxCase("channel %u, range %u, flags 0x%02X, period %u", cases[i].channel, cases[i].range,
                cases[i].flags, cases[i].period);
        /* Restores a count other than zero, because the previous row has cleared it and the check
           after the call would otherwise prove nothing. */
        buffer->count = 9;
        CHECK_EQ(cases[i].result,
                 HRXReadBlockAin(&board, &ai, cases[i].channel, cases[i].range, cases[i].flags,
                                 buffer, cases[i].samples, cases[i].period));
        CHECK_EQ(0, buffer->count);
    }
    /* None of the refusals gives up the acquired counter; releasing it stays the caller's task. */
    CHECK(board.counter[2].hDevice == FOREIGN_HANDLE);
    CloseHandle(ai.overlapped.hEvent);
    HRXRelease(&buffer);
}

/* The time of the next allowed access is kept in the record and moves on when a request is sent,
   not when it succeeds. The two calls that give 127 must come before that time is reached, so slow
   steps must not be put between them and the first set. */
static void WatchdogSetsAndReadsAreSpacedEvenWhenTheRequestFails(void) {
    HRXDEVICE device = preparedDevice();
    uint8_t block[20] = {0};
    device.overlapped.hEvent = newEvent();
    const int32_t before = device.wdtNextAccess;

    /* The first set is accepted at once and fails at the OS: there is no device. */
    CHECK_EQ(125, HRXSetWdt(&device, block));
    CHECK_EQ(ERROR_INVALID_HANDLE, device.lastError);
    CHECK(device.wdtNextAccess - before >= 2000);
    /* Sets and reads share one waiting time, so a read straight after a set is refused as well. A
       refused call leaves the time as it is; otherwise a caller that polls would push its own next
       access further away. */
    const int32_t next = device.wdtNextAccess;
    CHECK_EQ(127, HRXReadWdt(&device, block));
    CHECK_EQ(127, HRXSetWdt(&device, block));
    CHECK_EQ(next, device.wdtNextAccess);

    /* A second record has its own waiting time. Its read is sent at once and fails at the OS with
       126, and not with the 127 of the first record. The two can share one event because no
       request stays pending. */
    HRXDEVICE other = preparedDevice();
    other.overlapped.hEvent = device.overlapped.hEvent;
    CHECK_EQ(126, HRXReadWdt(&other, block));
    CloseHandle(device.overlapped.hEvent);
}

/* ---- Absent boards and devices, device records -------------------------------------------- */

static void GetBoardIdOfAnAbsentBoardReturns39AndShowsNoBoard(void) {
    /* An unknown kind such as 16 or 22 gets the same 39 as a known kind with no board. The rows
       with known kinds rely on a machine that has none of these boards installed. */
    static const struct {
        uint32_t kind;
        uint8_t number;
    } cases[] = {
        {HRX_BOARD_PIO, 0},
        {HRX_BOARD_DIO, 1},
        {HRX_BOARD_ADC, 0},
        {HRX_BOARD_WDT, 9},
        {HRX_BOARD_RLY, 0},
        {HRX_BOARD_PIO, 208},
        {16, 0},
        {22, 0},
        {0xFFFFFFFFu, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
        /* The record starts out looking like a board in use, so the checks below show that a
           failed call wipes it. A null handle, a serial number of 0xFFFFFFFF and an empty path are
           what a caller sees for no board. */
        board.hBoard = FOREIGN_HANDLE;
        hrxCase("kind %lu, board %u", (unsigned long)cases[i].kind, cases[i].number);
        CHECK_EQ(39, HRXGetBoardId(&board, cases[i].kind, cases[i].number));
        CHECK(board.hBoard == NULL);
        CHECK_EQ(0xFFFFFFFFu, board.serialNo);
        CHECK_EQ(0, board.path[0]);
    }
}

static void ReleaseBoardIdWithoutABaseDeviceReturns52(void) {
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    CHECK_EQ(52, HRXReleaseBoardId(&board));
    CHECK(board.hBoard == NULL);
    /* A close that the OS refuses keeps the handle in the record. HRXClose does the opposite: it
       clears its handles even when it reports a failure. */
    board.hBoard = FOREIGN_HANDLE;
    CHECK_EQ(52, HRXReleaseBoardId(&board));
    CHECK(board.hBoard == FOREIGN_HANDLE);
}

static void OpenOfAnAbsentDeviceReturns56AndHoldsNothing(void) {
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    /* Device 0 with port code 0 is valid for each kind from 0 to 6, so these calls pass the
       argument checks and fail only when the OS finds no such device. No event may be left behind,
       or each failed open would leak one. */
    for (uint32_t kind = 0; kind <= 6; ++kind) {
        HRXDEVICE device = preparedDevice();
        device.hDevice = FOREIGN_HANDLE;
        hrxCase("kind %lu", (unsigned long)kind);
        CHECK_EQ(56, HRXOpen(&device, &board, kind, 0, 0));
        CHECK(device.hDevice == NULL);
        CHECK(device.overlapped.hEvent == NULL);
    }
    /* A record that HRXGetBoardId never filled names no device. */
    HRXBOARDID empty;
    memset(&empty, 0, sizeof empty);
    HRXDEVICE device = preparedDevice();
    hrxCase("empty board record");
    CHECK_EQ(56, HRXOpen(&device, &empty, 0, 0, 0));
    /* With no zero byte in the path, building the device name must stop at the end of the array.
       The call has to end with the ordinary 56 and not read on into the fields behind it. */
    memset(empty.path, 'P', sizeof empty.path);
    hrxCase("path without terminator");
    CHECK_EQ(56, HRXOpen(&device, &empty, 0, 0, 0));
}

static void InitHandleForgetsHandlesAndAllowsWatchdogAccessFromNow(void) {
    HRXDEVICE device;
    /* A pattern other than zero shows which fields the call writes. The handles and the watchdog
       time change, while lastError and deviceCode keep 0x5A5A5A5A, so clearing the rest of the
       record is up to the caller. */
    memset(&device, 0x5A, sizeof device);
    CHECK_EQ(0, HRXInitHandle(&device));
    CHECK(device.hDevice == NULL);
    CHECK(device.overlapped.hEvent == NULL);
    CHECK_EQ(0x5A5A5A5Au, device.lastError);
    CHECK_EQ(0x5A5A5A5Au, device.deviceCode);
    /* The clock counts from the library's load, a moment ago. */
    CHECK(device.wdtNextAccess >= 0 && device.wdtNextAccess < 600000);
}

/* Closing a record that holds nothing succeeds, and so does closing it again, so cleanup code
   needs no test of its own. A wait without a usable event returns 95 at once, even with INFINITE,
   where blocking would hang the caller. */
static void CloseAndWaitOnAPreparedRecord(void) {
    HRXDEVICE device = preparedDevice();
    CHECK_EQ(0, HRXClose(&device));
    CHECK_EQ(0, HRXClose(&device));
    CHECK_EQ(95, HRXWait(&device, 0));
    CHECK_EQ(95, HRXWait(&device, INFINITE));
    device.overlapped.hEvent = FOREIGN_HANDLE;
    CHECK_EQ(95, HRXWait(&device, 0));
}

/* The device handle cannot be closed but the event can. The call must go on after the first
   failure, or the event would leak, and it must clear both fields so that a second close has
   nothing left to do. */
static void CloseTriesBothHandlesAndReportsAFailedClose(void) {
    HRXDEVICE device = preparedDevice();
    HANDLE event = newEvent();
    device.hDevice = FOREIGN_HANDLE;
    device.overlapped.hEvent = event;
    CHECK_EQ(57, HRXClose(&device));
    CHECK(device.hDevice == NULL);
    CHECK(device.overlapped.hEvent == NULL);
    /* Uses the copy of the handle taken before the close, since the record no longer holds it. */
    CHECK(!isLiveEvent(event));
}

static void GetLastErrorCopiesTheRecordsError(void) {
    HRXDEVICE device = preparedDevice();
    uint32_t error = 0;
    device.lastError = 997;
    CHECK_EQ(0, HRXGetLastError(&device, &error));
    CHECK_EQ(997, error);
    CHECK_EQ(13, HRXGetLastError(&device, NULL));
}

/* ---- Buffers ------------------------------------------------------------------------------- */

static void AllocateGivesAZeroCountAndTheWholeDataArea(void) {
    /* Size 0 is a valid request and still gives a buffer with its header. The other sizes try one
       byte, a usual size and one above the 16-bit range. */
    static const uint32_t sizes[] = {0, 1, 100, 65536};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        /* The pointer starts at a value that is neither NULL nor a real buffer, so that a call
           which reports success without storing anything is noticed. The guard after the call then
           keeps the test from reading through it. */
        HRXBUFFER* buffer = (HRXBUFFER*)FOREIGN_HANDLE;
        hrxCase("size %lu", (unsigned long)sizes[i]);
        CHECK_EQ(0, HRXAllocate(&buffer, sizes[i]));
        if (buffer == NULL || buffer == (HRXBUFFER*)FOREIGN_HANDLE) continue;
        CHECK_EQ(sizes[i], buffer->size);
        CHECK_EQ(0, buffer->count);
        /* Writes each byte that the size promises, so an area that is too short has a chance to
           show up as heap damage when the buffer is released. */
        memset(buffer->data, 0xA5, sizes[i]);
        CHECK_EQ(0, HRXRelease(&buffer));
        CHECK(buffer == NULL);
        /* The first release has set the pointer to NULL, so the second is refused with 13 instead
           of freeing the same memory twice. */
        CHECK_EQ(13, HRXRelease(&buffer));
    }
}

static void AllocateRefusesASizeThatDoesNotFitWithTheHeader(void) {
    /* Both sizes lie so close to the 32-bit limit that adding a header overflows: 0xFFFFFFF8 plus
       8 bytes is 0x100000000, or 0 when cut to 32 bits. An unchecked sum would give a tiny block
       that claims to be huge. */
    static const uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFFF8u};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        HRXBUFFER* buffer = (HRXBUFFER*)FOREIGN_HANDLE;
        hrxCase("size 0x%lX", (unsigned long)sizes[i]);
        CHECK_EQ(96, HRXAllocate(&buffer, sizes[i]));
        /* A failed allocation stores NULL over the old pointer, so the release that follows is
           refused and touches no memory. */
        CHECK(buffer == NULL);
        CHECK_EQ(13, HRXRelease(&buffer));
    }
}

/* ---- Discovery with no boards ---------------------------------------------------------------- */

static void DiscoveryWithNoBoardsReturns53And402AndWritesNothing(void) {
    /* Each output has its own pattern, so a write to one of them, or a swap between them, would
       show in the checks at the end. */
    uint32_t a = 0x11111111u, c = 0x33333333u;
    uint16_t b = 0x2222;
    CHECK_EQ(53, HRXFindBoardNo(0x00020001u, &a, &b));
    CHECK_EQ(53, HRXFindSerialNo(0x00020001u, &a, &b));
    /* The first and the last possible index give the same 402. With no board there is no entry to
       report, and the code differs from the 53 of the two search calls. */
    CHECK_EQ(402, HRXEnumerateBoards(0, &a, &b, &c));
    CHECK_EQ(402, HRXEnumerateBoards(0xFFFF, &a, &b, &c));
    CHECK_EQ(0x11111111u, a);
    CHECK_EQ(0x2222, b);
    CHECK_EQ(0x33333333u, c);
}

/* ---- The export table --------------------------------------------------------------------- */

static const char* const kExports[] = {
    "HRXErr2Txt",
    "HRXInitHandle",
    "HRXOpen",
    "HRXClose",
    "HRXWait",
    "HRXGetLastError",
    "HRXAllocate",
    "HRXRelease",
    "HRXGetBoardId",
    "HRXReleaseBoardId",
    "HRXFindBoardNo",
    "HRXFindSerialNo",
    "HRXEnumerateBoards",
    "HRXReadPort",
    "HRXReadPort16",
    "HRXWritePort",
    "HRXWritePort16",
    "HRXWriteBit",
    "HRXInit8255Modes",
    "HRXInitIsoDigModes",
    "HRXInitPCIDio",
    "HRXInitAOutModes",
    "HRXInitPCIRelay",
    "HRXReadPortAin",
    "HRXAutoCalAin",
    "HRXReadBlockAin",
    "HRXProgramCounter",
    "HRXInitPacer",
    "HRXStartPacer",
    "HRXStopPacer",
    "HRXAcquireAPacer",
    "HRXReleaseAPacer",
    "HRXAddPacerFunction",
    "HRXAddPacerBlockIo",
    "HRXWatchdog",
    "HRXSetWdt",
    "HRXReadWdt",
};

static void EveryExportIsFoundByItsUndecoratedName(void) {
    /* The library is already in the process through the import library, so its handle can be
       looked up without loading it and needs no FreeLibrary. */
    HMODULE module = GetModuleHandleA("hrxdll32.dll");
    CHECK(module != NULL);
    if (module == NULL) return;
    /* Fixes the length of the list. A new export needs both its name in kExports and a new number
       here. */
    CHECK_EQ(37, sizeof kExports / sizeof kExports[0]);
    for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        hrxCase("%s", kExports[i]);
        CHECK(GetProcAddress(module, kExports[i]) != NULL);
    }
    hrxCase("");
    /* Called by its undecorated name, with the header's calling convention. */
    typedef int32_t(HRXAPI * Err2Txt)(int32_t, char*);
    /* The step through void (*)(void) avoids the warning that some compilers give for a direct
       cast between unlike function types. */
    Err2Txt err2txt = (Err2Txt)(void (*)(void))GetProcAddress(module, "HRXErr2Txt");
    /* Starts as an empty string so that the comparison below stays defined if the lookup fails;
       the -1 then fails the check instead of calling through a null pointer. */
    char text[200] = "";
    CHECK_EQ(14, err2txt ? err2txt(HRX_IO_PENDING, text) : -1);
    CHECK_STREQ("HRX_IO_PENDING", text);
    /* On 32-bit Windows a stdcall function with five 4-byte arguments gets the suffix @20. Neither
       decorated form may be in the export table, since programs look the function up by its plain
       name. */
    CHECK(GetProcAddress(module, "HRXOpen@20") == NULL);
    CHECK(GetProcAddress(module, "_HRXOpen@20") == NULL);
    CHECK(GetProcAddress(module, "DllMain") == NULL);
}

/* The body does nothing because only the start and the end of the thread matter to the test. */
static DWORD WINAPI returnAtOnce(LPVOID unused) {
    (void)unused;
    return 0;
}

static void TheDllLoadsAgainAndItsEntryRoutineAcceptsEveryNotification(void) {
    /* This load only raises the reference count and returns the same module. FreeLibrary below
       takes that one reference back, and the library stays loaded through the import, so the last
       call can still use it and gets 6, the length of "HRX_OK". */
    HMODULE again = LoadLibraryA("hrxdll32.dll");
    CHECK(again == GetModuleHandleA("hrxdll32.dll"));
    /* A thread start and end reach the entry routine too. */
    HANDLE thread = CreateThread(NULL, 0, returnAtOnce, NULL, 0, NULL);
    CHECK(thread != NULL);
    CHECK_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    CloseHandle(thread);
    CHECK(FreeLibrary(again));
    char text[200];
    CHECK_EQ(6, HRXErr2Txt(0, text));
}

/* ---- Stand-in devices: real handles and events ------------------------------------------- */

static void OpenHoldsTheDeviceWithAnUnsignalledManualResetEvent(void) {
    if (!standInsAvailable() || !standInAdd("PCIPIO1_550A")) return;
    HRXBOARDID board = boardRecord("PIO", 1, HRX_BOARDTYPE_PIO);
    HRXDEVICE device = preparedDevice();
    device.lastError = 4321;

    CHECK_EQ(0, HRXOpen(&device, &board, HRX_DEVICE_8255, 0, 0));
    CHECK(device.hDevice != NULL && device.hDevice != INVALID_HANDLE_VALUE);
    CHECK(device.overlapped.hEvent != NULL);
    CHECK_EQ(HRX_DEVCODE_8255, device.deviceCode);
    CHECK_EQ(HRX_BOARDTYPE_PIO, device.boardType);
    CHECK_EQ(0, device.portCode);
    CHECK_EQ(4321, device.lastError);
    CHECK(standInIsHeld("PCIPIO1_550A"));

    /* Unsignalled until something signals it; then it stays signalled (manual reset). */
    CHECK_EQ(94, HRXWait(&device, 0));
    SetEvent(device.overlapped.hEvent);
    CHECK_EQ(0, HRXWait(&device, 0));
    CHECK_EQ(0, HRXWait(&device, INFINITE));

    /* The first record holds the device exclusively, so a second open by the same process fails as
       if the device were absent. */
    HRXDEVICE second = preparedDevice();
    CHECK_EQ(56, HRXOpen(&second, &board, HRX_DEVICE_8255, 0, 0));

    /* HRXClose clears the field, so the handle is copied first to show afterwards that the event
       itself was closed. */
    const HANDLE event = device.overlapped.hEvent;
    CHECK_EQ(0, HRXClose(&device));
    CHECK(device.hDevice == NULL && device.overlapped.hEvent == NULL);
    CHECK(!standInIsHeld("PCIPIO1_550A"));
    CHECK(!isLiveEvent(event));
    standInRemove("PCIPIO1_550A");
}

static void OpenReusesTheRecordsEventAndResetsIt(void) {
    if (!standInsAvailable() || !standInAdd("PCIRLY3_RL2C")) return;
    HRXBOARDID board = boardRecord("RLY", 3, HRX_BOARDTYPE_RLY);
    HRXDEVICE device = preparedDevice();

    CHECK_EQ(0, HRXOpen(&device, &board, HRX_DEVICE_RELAY, 2, 2));
    CHECK_EQ(HRX_DEVCODE_RELAY, device.deviceCode);
    CHECK_EQ(2, device.portCode);
    const HANDLE event = device.overlapped.hEvent;
    /* Closes the device behind the library's back and keeps the event, because HRXClose would
       close both. The record then enters the next open with a live, signalled event, which must be
       reused and reset; a new event would leak the old one. */
    CloseHandle(device.hDevice);
    SetEvent(event);

    CHECK_EQ(0, HRXOpen(&device, &board, HRX_DEVICE_RELAY, 2, 2));
    CHECK(device.overlapped.hEvent == event);
    CHECK(!eventIsSignalled(event));

    /* After HRXClose the next open makes a new event. */
    CHECK_EQ(0, HRXClose(&device));
    CHECK_EQ(0, HRXOpen(&device, &board, HRX_DEVICE_RELAY, 2, 2));
    CHECK(device.overlapped.hEvent != NULL && isLiveEvent(device.overlapped.hEvent));
    CHECK_EQ(0, HRXClose(&device));
    standInRemove("PCIRLY3_RL2C");
}

static void OpenFailsWith93WhenTheRecordsEventCannotBeReset(void) {
    if (!standInsAvailable() || !standInAdd("PCIADC1_AI00")) return;
    HRXBOARDID board = boardRecord("ADC", 1, HRX_BOARDTYPE_ADC);
    HRXDEVICE device = preparedDevice();
    /* This handle cannot be reset, so the open fails only after the OS has already opened the
       device. */
    device.overlapped.hEvent = FOREIGN_HANDLE;

    CHECK_EQ(93, HRXOpen(&device, &board, HRX_DEVICE_AIN, 0, 9));
    /* Despite the 93 the record holds an open device, unlike after 54, 55, 56 or 101. The caller
       has to close it, and that close returns 57 because the event cannot be closed, yet it still
       lets go of the device. */
    CHECK(device.hDevice != NULL);
    CHECK_EQ(HRX_DEVCODE_ANALOG, device.deviceCode);
    /* Port code 9 is stored as given but has no part in the device name, which is AI00 for analog
       input 0. */
    CHECK_EQ(9, device.portCode);
    CHECK(device.overlapped.hEvent == FOREIGN_HANDLE);
    CHECK(standInIsHeld("PCIADC1_AI00"));
    CHECK_EQ(57, HRXClose(&device));
    CHECK(!standInIsHeld("PCIADC1_AI00"));
    standInRemove("PCIADC1_AI00");
}

/* Every request on a device that no driver serves is refused by the OS: each operation returns
 * its own failure code, keeps the OS error in lastError and leaves the event reset. */
static void RequestsThatTheOsRefusesGiveEachOperationsFailureCode(void) {
    if (!standInsAvailable() || !standInAdd("PCIDIO2_550B")) return;
    const DWORD refusal = standInRefusal();
    CHECK(refusal != 0 && refusal != ERROR_IO_PENDING && refusal != ERROR_GENERIC_NOT_MAPPED);
    HRXBOARDID board = boardRecord("DIO", 2, HRX_BOARDTYPE_DIO);
    HRXDEVICE device = preparedDevice();
    CHECK_EQ(0, HRXOpen(&device, &board, HRX_DEVICE_8255, 0, 1));

    uint8_t byte = 0x5A, block[20] = {0};
    uint16_t half = 0x5A5A, calibration2 = 0x5A5A;
    int16_t sample = 0x5A, calibration1 = 0x5A;
    const int32_t now = preparedDevice().wdtNextAccess;
    for (int i = 0; i < 11; ++i) {
        int32_t expected = 0, result = 0;
        /* The copy shares its handles with the original, so it must not be closed; one HRXClose
           after the loop serves them all. Without the reset time, the read in the last round would
           be refused with 127 because of the set before it. */
        HRXDEVICE fresh = device; /* the same device and event, with no watchdog access yet */
        fresh.wdtNextAccess = now;
        fresh.lastError = 0;
        /* Signalled before the call so that the 94 after it proves that the request reset the
           event. */
        SetEvent(fresh.overlapped.hEvent);
        switch (i) {
            case 0:
                expected = 58, result = HRXReadPort(&fresh, &byte);
                break;
            case 1:
                expected = 58, result = HRXReadPort16(&fresh, &half);
                break;
            case 2:
                expected = 59, result = HRXWritePort(&fresh, 0x81);
                break;
            case 3:
                expected = 59, result = HRXWritePort16(&fresh, 0x8001);
                break;
            case 4:
                expected = 68, result = HRXWriteBit(&fresh, 15, 1);
                break;
            case 5:
                expected = 58, result = HRXReadPortAin(&fresh, 3, 2, 1, &sample);
                break;
            case 6:
                /* The one request that does not reset the event itself. */
                ResetEvent(fresh.overlapped.hEvent);
                expected = 122, result = HRXAutoCalAin(&fresh, 1, &calibration1, &calibration2);
                break;
            case 7:
                expected = 75, result = HRXProgramCounter(&fresh, 6);
                break;
            case 8:
                expected = 128, result = HRXWatchdog(&fresh, 4, &byte);
                break;
            case 9:
                expected = 125, result = HRXSetWdt(&fresh, block);
                break;
            default:
                expected = 126, result = HRXReadWdt(&fresh, block);
        }
        hrxCase("request %d", i);
        CHECK_EQ(expected, result);
        /* The result says which operation failed, while lastError keeps the reason given by the
           OS. The 94 that follows means that nothing has signalled the event, so a caller must not
           wait on it after a refused request. */
        CHECK_EQ(refusal, fresh.lastError);
        CHECK_EQ(94, HRXWait(&fresh, 0));
    }
    hrxCase("");
    /* A refused request must leave the caller's variables as they were, so none of them may hold
       data from a failed transfer. */
    CHECK_EQ(0x5A, byte);
    CHECK_EQ(0x5A5A, half);
    CHECK_EQ(0x5A, sample);
    CHECK_EQ(0x5A, calibration1);
    CHECK_EQ(0x5A5A, calibration2);
    CHECK_EQ(0, HRXClose(&device));
    standInRemove("PCIDIO2_550B");
}

static void GetBoardIdClosesTheBaseDeviceWhenTheSerialRequestFails(void) {
    if (!standInsAvailable() || !standInAdd("PCIWDT4_0000")) return;
    /* The record starts out filled so that the checks show it being wiped. The base device opens
       this time and the request for the serial number is what fails, hence 51 and not 39, but the
       record ends up as for an absent board. */
    HRXBOARDID board = boardRecord("PIO", 0, HRX_BOARDTYPE_PIO);
    CHECK_EQ(51, HRXGetBoardId(&board, HRX_BOARD_WDT, 4));
    CHECK(board.hBoard == NULL);
    CHECK_EQ(0xFFFFFFFFu, board.serialNo);
    CHECK_EQ(0, board.path[0]);
    CHECK(!standInIsHeld("PCIWDT4_0000"));
    standInRemove("PCIWDT4_0000");
}

static void AFailedConfigurationRequestClosesTheBaseDevice(void) {
    if (!standInsAvailable() || !standInAdd("PCIDIO5_0000")) return;
    HRXBOARDID board = boardRecord("DIO", 5, HRX_BOARDTYPE_DIO);
    board.hBoard = CreateFileA(standInPath("PCIDIO5_0000"), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                               OPEN_EXISTING, 0, NULL);
    CHECK(board.hBoard != INVALID_HANDLE_VALUE);
    CHECK_EQ(60, HRXInit8255Modes(&board, 1, 0, 3, 1, 7));
    CHECK(board.hBoard == NULL);
    CHECK(!standInIsHeld("PCIDIO5_0000"));
    standInRemove("PCIDIO5_0000");
}

static void PacerOpensBothCountersAndAFailedCommandClosesThem(void) {
    if (!standInsAvailable() || !standInAdd("PCIPIO6_5400") || !standInAdd("PCIPIO6_5401")) return;
    HRXBOARDID board = boardRecord("PIO", 6, HRX_BOARDTYPE_PIO);

    CHECK_EQ(0, HRXInitPacer(&board));
    CHECK(board.counter[0].hDevice != NULL && board.counter[1].hDevice != NULL);
    /* The event handles are kept aside because they outlive the counters: closing the pacer leaves
       them in the record for the next start, and the test has to close them itself at the end. */
    const HANDLE event0 = board.counter[0].overlapped.hEvent;
    const HANDLE event1 = board.counter[1].overlapped.hEvent;
    CHECK(event0 != NULL && event1 != NULL && event0 != event1);
    CHECK(isLiveEvent(event0) && !eventIsSignalled(event0));
    CHECK(isLiveEvent(event1) && !eventIsSignalled(event1));
    CHECK(standInIsHeld("PCIPIO6_5400") && standInIsHeld("PCIPIO6_5401"));
    CHECK_EQ(79, HRXInitPacer(&board));

    /* No driver takes the counter command: both counters are closed, their events kept. */
    CHECK_EQ(75, HRXStartPacer(&board, 1000));
    CHECK(board.counter[0].hDevice == NULL && board.counter[1].hDevice == NULL);
    CHECK(!standInIsHeld("PCIPIO6_5400") && !standInIsHeld("PCIPIO6_5401"));
    /* Which of the two counters gets the refused command is left open here; one of them must hold
       the OS error. */
    CHECK(board.counter[0].lastError != 0 || board.counter[1].lastError != 0);

    /* Signals the kept event so that the next HRXInitPacer has something to reset. The same handle
       found unsignalled afterwards shows that it was reused. */
    SetEvent(event0);
    CHECK_EQ(0, HRXInitPacer(&board));
    CHECK(board.counter[0].overlapped.hEvent == event0 && !eventIsSignalled(event0));
    CHECK(board.counter[1].overlapped.hEvent == event1);
    /* With no base device the disable request fails, and the clock is closed all the same. */
    CHECK_EQ(84, HRXStopPacer(&board));
    CHECK(board.counter[0].hDevice == NULL && board.counter[1].hDevice == NULL);
    CHECK(!standInIsHeld("PCIPIO6_5400") && !standInIsHeld("PCIPIO6_5401"));

    /* Counter 1 missing: counter 0 is closed again. */
    standInRemove("PCIPIO6_5401");
    /* Counter 0 opens and counter 1 does not. The call must undo the first open, or the counter
       would stay held by a record that reports failure. */
    CHECK_EQ(71, HRXInitPacer(&board));
    CHECK(board.counter[0].hDevice == NULL && board.counter[1].hDevice == NULL);
    CHECK(!standInIsHeld("PCIPIO6_5400"));
    CloseHandle(event0);
    CloseHandle(event1);
    standInRemove("PCIPIO6_5400");
}

static void AcquiredCounterOpensWithAnEventAndReleaseClosesIt(void) {
    if (!standInsAvailable() || !standInAdd("PCIADC7_5402") || !standInAdd("PCIADC7_AI00")) return;
    HRXBOARDID board = boardRecord("ADC", 7, HRX_BOARDTYPE_ADC);
    HRXDEVICE ai = preparedDevice();
    HRXBUFFER* buffer = allocated(64);
    if (buffer == NULL) return;
    CHECK_EQ(0, HRXOpen(&ai, &board, HRX_DEVICE_AIN, 0, 0));

    CHECK_EQ(0, HRXAcquireAPacer(&board));
    const HANDLE event = board.counter[2].overlapped.hEvent;
    CHECK(board.counter[2].hDevice != NULL && isLiveEvent(event) && !eventIsSignalled(event));
    CHECK(standInIsHeld("PCIADC7_5402"));
    CHECK_EQ(119, HRXAcquireAPacer(&board));

    /* Unpaced, the block request goes out and is refused; paced, the sample clock is. */
    buffer->count = 3;
    /* The 16 samples need 32 of the 64 bytes. With flag 0x80 not set, no sample clock is loaded
       and the block request itself is refused, so the error is found in the record of the analog
       input. */
    CHECK_EQ(118, HRXReadBlockAin(&board, &ai, 2, 0, 0, buffer, 16, 0));
    CHECK_EQ(0, buffer->count);
    CHECK(ai.lastError != 0);
    /* The 32 samples fill the 64 bytes exactly, and period 100 is accepted for range 2, where 99
       is not. The clock is loaded before the block request, so the failure is that of the counter
       command, 75, and the error is in counter 2. The counter stays acquired and can be tried
       again. */
    CHECK_EQ(75, HRXReadBlockAin(&board, &ai, 5, 2, 0x81, buffer, 32, 100));
    CHECK(board.counter[2].lastError != 0);
    CHECK(board.counter[2].hDevice != NULL);

    /* Parking is refused too; the counter is released all the same. */
    CHECK_EQ(75, HRXReleaseAPacer(&board));
    CHECK(board.counter[2].hDevice == NULL);
    CHECK(!standInIsHeld("PCIADC7_5402"));
    CHECK_EQ(80, HRXReleaseAPacer(&board));
    CHECK_EQ(0, HRXAcquireAPacer(&board));
    /* Releasing the counter keeps its event, and the next acquire takes the same one. The test
       therefore closes it by hand at the end. */
    CHECK(board.counter[2].overlapped.hEvent == event);
    CHECK_EQ(75, HRXReleaseAPacer(&board));

    CHECK_EQ(0, HRXClose(&ai));
    HRXRelease(&buffer);
    CloseHandle(event);
    standInRemove("PCIADC7_5402");
    standInRemove("PCIADC7_AI00");
}

static void PacerActionsRefusedByTheOsReturn78(void) {
    if (!standInsAvailable() || !standInAdd("PCIRLY8_5400") || !standInAdd("PCIRLY8_5401") ||
        !standInAdd("PCIRLY8_RL0A")) {
        return;
    }
    HRXBOARDID board = boardRecord("RLY", 8, HRX_BOARDTYPE_RLY);
    HRXDEVICE device = preparedDevice();
    HRXBUFFER* first = allocated(32);
    uint32_t value = 77;
    if (first == NULL) return;
    CHECK_EQ(0, HRXOpen(&device, &board, HRX_DEVICE_RELAY, 0, 0));
    CHECK_EQ(0, HRXInitPacer(&board));

    CHECK_EQ(78, HRXAddPacerFunction(&board, 3, &value));
    CHECK_EQ(77, value);
    first->count = 4;
    /* The byte count equals the buffer size and passes. The count is cleared before the request
       goes out, so the refusal leaves an empty buffer, and the OS error is stored in the device's
       record. */
    CHECK_EQ(78, HRXAddPacerBlockIo(&device, &board, 0xFFFF, first, NULL, 32, 9));
    CHECK_EQ(0, first->count);
    CHECK(device.lastError != 0);

    /* There is no base device, so the disable request fails with 84, but the counters are closed
       all the same. Their events remain and are closed below. */
    CHECK_EQ(84, HRXStopPacer(&board));
    CHECK_EQ(0, HRXClose(&device));
    CloseHandle(board.counter[0].overlapped.hEvent);
    CloseHandle(board.counter[1].overlapped.hEvent);
    HRXRelease(&first);
    standInRemove("PCIRLY8_5400");
    standInRemove("PCIRLY8_5401");
    standInRemove("PCIRLY8_RL0A");
}

/* Discovery uses board 0 of the first kind whose base device opens, and closes it again. */
static void DiscoveryClosesTheProbeWhenItsRequestFails(void) {
    if (!standInsAvailable() || !standInAdd("PCIRLY0_0000")) return;
    uint32_t a = 0x11111111u, c = 0x33333333u;
    uint16_t b = 0x2222;
    CHECK_EQ(51, HRXFindBoardNo(1, &a, &b));
    CHECK_EQ(51, HRXFindSerialNo(1, &a, &b));
    CHECK_EQ(402, HRXEnumerateBoards(1, &a, &b, &c));
    CHECK(!standInIsHeld("PCIRLY0_0000"));
    CHECK_EQ(0x11111111u, a);
    CHECK_EQ(0x2222, b);
    CHECK_EQ(0x33333333u, c);
    standInRemove("PCIRLY0_0000");
}

/* ---- The file as a product ---------------------------------------------------------------- */

static const char* versionText(const char* info, const char* name) {
    char key[96];
    /* The middle part of the key names the language and character set of the string table: 0409 is
       US English, and 04B0 is 1200, the code page number of Unicode. A resource built with another
       pair would not be found. */
    snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
    char* text = NULL;
    UINT length = 0;
    /* The text returned lies inside the version block and is valid only as long as that block is.
       A missing entry becomes an empty string, so the comparison fails in the ordinary way instead
       of reading through NULL. */
    if (!VerQueryValueA(info, key, (void**)&text, &length) || text == NULL) return "";
    return text;
}

/* Explorer and installers see the project's version and names, and nothing of a simulator. */
static void VersionResourceGivesTheProjectsVersionAndNames(void) {
    char path[MAX_PATH];
    const HMODULE dll = GetModuleHandleA("hrxdll32.dll");
    CHECK(dll != NULL && GetModuleFileNameA(dll, path, sizeof path) > 0);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static char info[8192];
    CHECK(size > 0 && size <= sizeof info);
    /* The checks above only record a failure, so this return is what keeps a block larger than the
       buffer from being read. */
    if (size == 0 || size > sizeof info) return;
    CHECK(GetFileVersionInfoA(path, 0, size, info));
    CHECK_STREQ(HRX_PROJECT_VERSION, versionText(info, "FileVersion"));
    CHECK_STREQ(HRX_PROJECT_VERSION, versionText(info, "ProductVersion"));
    CHECK_STREQ("hrxdll32", versionText(info, "ProductName"));
    CHECK_STREQ("The hrxdll32 project", versionText(info, "CompanyName"));
    CHECK_STREQ("hrxdll32.dll", versionText(info, "OriginalFilename"));
    const char* description = versionText(info, "FileDescription");
    CHECK(description[0] != '\0');
    char lower[256];
    /* Works on a lower-case copy because strstr is case sensitive. Text beyond 255 characters is
       cut off and not searched. */
    snprintf(lower, sizeof lower, "%s", description);
    for (char* c = lower; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
    CHECK(strstr(lower, "simul") == NULL);
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    CHECK(VerQueryValueA(info, "\\", (void**)&fixed, &length) && fixed != NULL);
    if (!fixed) return;
    unsigned major = 0, minor = 0, patch = 0;
    /* The version text must begin with three numbers separated by dots, or the numeric comparison
       below has nothing valid to compare with. */
    CHECK_EQ(3, sscanf(HRX_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch));
    /* Each 32-bit half holds two 16-bit parts. A version 1.2.3 would give 0x00010002 in the upper
       half and 0x00030000 in the lower, where the fourth part is 0. */
    CHECK_EQ((major << 16) | minor, fixed->dwFileVersionMS);
    CHECK_EQ(patch << 16, fixed->dwFileVersionLS);
    CHECK_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    CHECK_EQ(0, fixed->dwFileFlags & VS_FF_SPECIALBUILD);
}

static const HrxTest kTests[] = {
    HRX_TEST(VersionResourceGivesTheProjectsVersionAndNames),
    HRX_TEST(Err2TxtNamesEveryCodeOfTheTableAndFallsBackInTheGaps),
    HRX_TEST(Err2TxtWritesNothingForANullText),
    HRX_TEST(EveryExportRefusesANullRecordWith13),
    HRX_TEST(OpenChecksKindPortCodeAndDeviceNumberInThatOrder),
    HRX_TEST(WriteBitChecksBitAndValueByDevice),
    HRX_TEST(SingleConversionResetsTheEventThenChecksModeChannelAndRange),
    HRX_TEST(WatchdogResetsTheEventThenChecksTheOperation),
    HRX_TEST(ConfigurationRequestsCheckTheirArgumentsInOrder),
    HRX_TEST(ConfigurationRequestsWithoutABaseDeviceFailWithTheirOwnCodes),
    HRX_TEST(ProgramCounterChecksBoardTypeThenInputBeforeSending),
    HRX_TEST(PacerOperationsCheckPathsAndHandlesBeforeOpeningAnything),
    HRX_TEST(PacerBlockIoChecksClockAndBuffersBeforeTheRequest),
    HRX_TEST(BlockAcquisitionChecksBeforeLoadingTheSampleClock),
    HRX_TEST(WatchdogSetsAndReadsAreSpacedEvenWhenTheRequestFails),
    HRX_TEST(GetBoardIdOfAnAbsentBoardReturns39AndShowsNoBoard),
    HRX_TEST(ReleaseBoardIdWithoutABaseDeviceReturns52),
    HRX_TEST(OpenOfAnAbsentDeviceReturns56AndHoldsNothing),
    HRX_TEST(InitHandleForgetsHandlesAndAllowsWatchdogAccessFromNow),
    HRX_TEST(CloseAndWaitOnAPreparedRecord),
    HRX_TEST(CloseTriesBothHandlesAndReportsAFailedClose),
    HRX_TEST(GetLastErrorCopiesTheRecordsError),
    HRX_TEST(AllocateGivesAZeroCountAndTheWholeDataArea),
    HRX_TEST(AllocateRefusesASizeThatDoesNotFitWithTheHeader),
    HRX_TEST(DiscoveryWithNoBoardsReturns53And402AndWritesNothing),
    HRX_TEST(EveryExportIsFoundByItsUndecoratedName),
    HRX_TEST(TheDllLoadsAgainAndItsEntryRoutineAcceptsEveryNotification),
    HRX_TEST(OpenHoldsTheDeviceWithAnUnsignalledManualResetEvent),
    HRX_TEST(OpenReusesTheRecordsEventAndResetsIt),
    HRX_TEST(OpenFailsWith93WhenTheRecordsEventCannotBeReset),
    HRX_TEST(RequestsThatTheOsRefusesGiveEachOperationsFailureCode),
    HRX_TEST(GetBoardIdClosesTheBaseDeviceWhenTheSerialRequestFails),
    HRX_TEST(AFailedConfigurationRequestClosesTheBaseDevice),
    HRX_TEST(PacerOpensBothCountersAndAFailedCommandClosesThem),
    HRX_TEST(AcquiredCounterOpensWithAnEventAndReleaseClosesIt),
    HRX_TEST(PacerActionsRefusedByTheOsReturn78),
    HRX_TEST(DiscoveryClosesTheProbeWhenItsRequestFails),
};

int main(int argc, char** argv) {
    /* Has to come before the tests run, because they ask standInsAvailable whether to go on. The
       harness gets the same arguments. */
    standInsConfigure(argc, argv);
    return hrxRunTests(kTests, sizeof kTests / sizeof kTests[0], argc, argv);
}
