/* A program built as the published records describe them, not from hrxdll32.h: it declares
 * HRXDEVICE, HRXBOARDID and HRXBUFFER from their field lists (as programs built for the DLL and
 * bindings in other languages do), with guard bytes right after each record, and drives all 37
 * functions on the simulated boards. After every call each guard must be intact; a reply that
 * arrives after its call returned (a pending write, a pacer transfer, a calibration whose wait
 * failed) must leave the caller's memory alone but for the OVERLAPPED block's Internal and
 * InternalHigh, which the OS writes on completion. Prints PASSED when every check held. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hrxsim.h"

/* ---- The records, from their field lists ---------------------------------------------------- */

typedef struct {
    /* Pointer-sized, as in Win32's OVERLAPPED, so the block takes 32 bytes in a 64-bit build and
       20 in a 32-bit one. This field and the next are the two that imageOf blanks before records
       are compared. */
    uintptr_t Internal;
    uintptr_t InternalHigh;
    uint32_t Offset;
    uint32_t OffsetHigh;
    void* hEvent;
} Overlapped;

typedef struct {
    void* hDevice;
    /* The OVERLAPPED block sits inside the record, so a device record must stay allocated and in
       place until its pending request has completed. */
    Overlapped overlapped;
    uint32_t deviceCode;
    int32_t boardType;
    /* Two bytes of padding follow, because lastError needs 4-byte alignment; a packed declaration
       would shift the fields behind it. */
    uint16_t portCode;
    uint32_t lastError;
    int32_t wdtNextAccess;
} Device;

typedef struct {
    void* hBoard;
    uint32_t serialNo;
    char path[30];
    /* With path this makes 120 bytes of char arrays, so in a 64-bit build they end at offset 132
       and the compiler pads to 136 before counter. */
    char counterPath[3][30];
    Device counter[3];
    uint32_t boardInfo;
    int32_t boardType;
} Board;

typedef struct {
    uint32_t size;
    uint32_t count;
    /* A flexible array adds nothing to sizeof(Buffer), so the header is 8 bytes and the data
       starts right behind it. */
    uint8_t data[];
} Buffer;

/* ---- The 37 functions, declared over those records ------------------------------------------ */

#if defined(_WIN32) && !defined(_WIN64)
#define API __stdcall
#else
#define API
#endif

/* On 32-bit Windows these are __stdcall, where the called function removes its own arguments. A
   wrong parameter list here would therefore upset the caller's stack as well as pass wrong values. */
int32_t API HRXErr2Txt(int32_t code, char* text);
int32_t API HRXInitHandle(Device* device);
int32_t API HRXOpen(Device* device, Board* board, uint32_t kind, uint16_t number, uint16_t port);
int32_t API HRXClose(Device* device);
int32_t API HRXWait(Device* device, uint32_t milliseconds);
int32_t API HRXGetLastError(Device* device, uint32_t* error);
/* Takes the address of the caller's pointer, because the library supplies the block; HRXRelease
   takes the same address and sets the pointer back to NULL. */
int32_t API HRXAllocate(Buffer** buffer, uint32_t size);
int32_t API HRXRelease(Buffer** buffer);
int32_t API HRXGetBoardId(Board* board, uint32_t kind, uint8_t number);
int32_t API HRXReleaseBoardId(Board* board);
int32_t API HRXFindBoardNo(uint32_t key, uint32_t* replyA, uint16_t* replyB);
int32_t API HRXFindSerialNo(uint32_t key, uint32_t* replyA, uint16_t* replyB);
int32_t API HRXEnumerateBoards(uint16_t index, uint32_t* replyA, uint16_t* replyB,
                               uint32_t* replyC);
int32_t API HRXReadPort(Device* device, uint8_t* value);
int32_t API HRXReadPort16(Device* device, uint16_t* value);
int32_t API HRXWritePort(Device* device, uint8_t value);
int32_t API HRXWritePort16(Device* device, uint16_t value);
int32_t API HRXWriteBit(Device* device, uint8_t bit, uint8_t value);
int32_t API HRXInit8255Modes(Board* board, uint16_t unit, int32_t mode, int32_t a, int32_t b,
                             int32_t c);
int32_t API HRXInitIsoDigModes(Board* board, uint16_t unit, int32_t mode, int32_t a, int32_t b,
                               int32_t c);
int32_t API HRXInitPCIDio(Board* board, uint16_t unit);
int32_t API HRXInitAOutModes(Board* board, uint16_t unit, uint16_t o1, uint16_t o2, uint16_t o3,
                             uint16_t o4);
int32_t API HRXInitPCIRelay(Board* board, uint16_t unit);
int32_t API HRXReadPortAin(Device* device, uint8_t channel, uint8_t range, uint8_t mode,
                           int16_t* sample);
int32_t API HRXAutoCalAin(Device* device, uint8_t range, int16_t* value1, uint16_t* value2);
int32_t API HRXReadBlockAin(Board* board, Device* inputs, uint8_t channel, uint8_t range,
                            uint8_t flags, Buffer* buffer, uint32_t samples, uint16_t period);
int32_t API HRXProgramCounter(Device* device, uint8_t input);
int32_t API HRXInitPacer(Board* board);
int32_t API HRXStartPacer(Board* board, uint32_t period);
int32_t API HRXStopPacer(Board* board);
int32_t API HRXAcquireAPacer(Board* board);
int32_t API HRXReleaseAPacer(Board* board);
int32_t API HRXAddPacerFunction(Board* board, uint32_t function, uint32_t* value);
int32_t API HRXAddPacerBlockIo(Device* device, Board* board, uint16_t action, Buffer* first,
                               Buffer* second, uint32_t byteCount, uint32_t actionParam);
int32_t API HRXWatchdog(Device* device, int32_t operation, const uint8_t* value);
int32_t API HRXSetWdt(Device* device, const uint8_t* block);
int32_t API HRXReadWdt(Device* device, uint8_t* block);

/* ---- Checks --------------------------------------------------------------------------------- */

static int failures;

/* A failed check is counted and the run goes on, so one run can report several failures. The
   do/while wrapper makes the macro a single statement, usable in an unbraced if. */
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

/* Both sides are widened to long long, so signed and unsigned 32-bit values compare by value. Each
   argument is evaluated once, which matters because most are calls with side effects. The trailing
   underscores keep the macro's own variables apart from arguments such as the local named a in
   statusTextAndDiscovery. */
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const long long a_ = (long long)(actual), e_ = (long long)(expected);                      \
        if (a_ != e_) {                                                                            \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, \
                    e_);                                                                           \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* Every record lives in a block of its own from malloc with the guard right behind it, so an
 * address sanitizer also sees a write past the guard. */
enum { kGuardBytes = 64, kGuardFill = 0xA5, kMaxRegions = 32 };

/* Registry of the guarded blocks. Entries stay until main ends, so a stray write behind a record
   that was closed long ago is still noticed after a later call. */
static struct {
    unsigned char* block;
    unsigned char* guard;
    const char* what;
} regions[kMaxRegions];
static int regionCount;

/* Returns a zeroed block with 64 fill bytes starting at block + size, with no gap, so even a
   one-byte overrun changes the guard. main frees the block through the registry; callers must not
   free it. */
static void* guarded(size_t size, const char* what) {
    unsigned char* block = malloc(size + kGuardBytes);
    if (block == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(2);
    }
    memset(block, 0, size);
    memset(block + size, kGuardFill, kGuardBytes);
    /* The run registers 15 blocks: five boards, five devices in ports, one in analog, two in
       countersAndPacer and two in watchdog. A block that found the table full would be handed out
       but neither checked nor freed, so raise kMaxRegions before adding that many. */
    if (regionCount < kMaxRegions) {
        regions[regionCount].block = block;
        regions[regionCount].guard = block + size;
        regions[regionCount].what = what;
        ++regionCount;
    }
    return block;
}

/* The guards are not refilled after a hit, so an overwritten one is reported again after each
   later call. The first message for a region names the call to look at. */
static void checkGuards(const char* after, int line) {
    int r, i;
    for (r = 0; r < regionCount; ++r) {
        for (i = 0; i < kGuardBytes; ++i) {
            if (regions[r].guard[i] != kGuardFill) {
                fprintf(stderr, "line %d: after %s the guard behind %s is overwritten at +%d\n",
                        line, after, regions[r].what, i);
                ++failures;
                /* One message per region and call is enough; the offset printed is that of the
                   first damaged byte. */
                break;
            }
        }
    }
}

/* Calls `call`, then checks every guard. */
#define GUARDED(call) (guardedResult = (call), checkGuards(#call, __LINE__), guardedResult)
/* Holds the result while the guards are checked, so that GUARDED can be used as an expression with
   the call's own value. The wrapped functions return int32_t. */
static int32_t guardedResult;

/* The bytes of a device record that a completing request leaves alone. */
typedef struct {
    /* Kept as raw bytes so that one memcmp covers the whole record, including a field added to
       Device later. */
    unsigned char bytes[sizeof(Device)];
} DeviceImage;

static DeviceImage imageOf(const Device* device) {
    DeviceImage image;
    /* The two fields are blanked in a copy, because the record itself may belong to a request that
       is still pending. */
    Device copy = *device;
    copy.overlapped.Internal = 0;
    copy.overlapped.InternalHigh = 0;
    memset(&image, 0, sizeof image);
    memcpy(image.bytes, &copy, sizeof copy);
    return image;
}

static int sameImage(DeviceImage a, DeviceImage b) {
    return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

/* Overwrites the stack below the caller, where the frames of returned calls were. */
static void scribbleOverStack(void) {
    /* volatile keeps the compiler from dropping stores to an array that nothing reads. */
    volatile unsigned char noise[4096];
    size_t i;
    for (i = 0; i < sizeof noise; ++i) noise[i] = 0xEE;
}

static uint32_t le32(const uint8_t* bytes) {
    /* Each byte is widened before the shift, so a top byte of 0x80 or more does not shift into an
       int's sign bit. Working byte by byte also allows unaligned input, such as offset 6 of the
       watchdog block. */
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
           (uint32_t)bytes[3] << 24;
}

/* ---- The calls ------------------------------------------------------------------------------ */

enum {
    kPIO = 17,
    kDIO = 18,
    kADC = 19,
    kWDT = 20,
    kRLY = 21,
    kPort8255 = 0,
    kCounter = 1,
    kIsoPort = 2,
    kAin = 3,
    kAout = 4,
    kWatchdog = 5,
    kRelay = 6,
    kWaitForever = -1
};

/* Opens a device of board number 0 and checks what the library filled in. The record is
   initialised before it is opened, and the board must have been through identify, since its type
   is compared here. */
static void openDevice(Device* device, Board* board, uint32_t kind, uint16_t port) {
    CHECK_EQ(GUARDED(HRXInitHandle(device)), 0);
    CHECK_EQ(GUARDED(HRXOpen(device, board, kind, 0, port)), 0);
    CHECK(device->hDevice != NULL);
    CHECK(device->overlapped.hEvent != NULL);
    CHECK_EQ(device->boardType, board->boardType);
    CHECK_EQ(device->portCode, port);
}

static void closeDevice(Device* device) {
    CHECK_EQ(GUARDED(HRXClose(device)), 0);
    /* Both handles must be gone after a close, the device's and its event's. */
    CHECK(device->hDevice == NULL && device->overlapped.hEvent == NULL);
}

/* Fills a board record and compares it with the simulator's defaults for board 0 of that kind. The
   later tests pass these records on, so main calls it before them. */
static void identify(Board* board, int kind, const char* path, int32_t type) {
    CHECK_EQ(GUARDED(HRXGetBoardId(board, (uint32_t)kind, 0)), 0);
    CHECK(board->hBoard != NULL);
    CHECK_EQ(board->serialNo, hrxsim_default_serial(kind, 0));
    CHECK_EQ(board->boardInfo, hrxsim_default_info(kind, 0));
    CHECK_EQ(board->boardType, type);
    CHECK(strcmp(board->path, path) == 0);
}

static void statusTextAndDiscovery(void) {
    char text[200];
    uint32_t a = 0, c = 0;
    uint16_t b = 0;
    /* The return value is the length of the text without its terminator: "HRX_IO_PENDING" has 14
       characters. */
    CHECK_EQ(HRXErr2Txt(94, text), 14);
    CHECK(strcmp(text, "HRX_IO_PENDING") == 0);
    /* The key carries the board kind in the high byte and the number in the low one: 19 * 256 + 0
       = 4864 for ADC0. The same form comes back in the 16-bit reply. */
    CHECK_EQ(GUARDED(HRXFindBoardNo(kADC * 256 + 0, &a, &b)), 0);
    CHECK_EQ(a, hrxsim_default_serial(kADC, 0));
    CHECK_EQ(b, kADC * 256 + 0);
    CHECK_EQ(GUARDED(HRXFindSerialNo(hrxsim_default_serial(kRLY, 0), &a, &b)), 0);
    CHECK_EQ(b, kRLY * 256 + 0);
    CHECK_EQ(GUARDED(HRXEnumerateBoards(0, &a, &b, &c)), 0);
    CHECK_EQ(GUARDED(HRXEnumerateBoards(5, &a, &b, &c)), 402); /* five boards: 0 to 4 */
}

/* A write that the driver completes after the call returned, issued from a frame of its own
 * that is gone (and overwritten) before the reply arrives. */
static int32_t writeFromOwnFrame(Device* device, uint8_t value) {
    return HRXWritePort(device, value);
}

static void ports(Board* pio, Board* dio, Board* rly, Board* adc) {
    Device* portA = guarded(sizeof(Device), "8255 port A");
    Device* portB = guarded(sizeof(Device), "8255 port B");
    Device* isoC = guarded(sizeof(Device), "isolated port C");
    Device* relays = guarded(sizeof(Device), "relay group A");
    Device* output = guarded(sizeof(Device), "analog output 0");
    uint8_t value = 0;
    uint16_t wide = 0;
    uint32_t error = 0;
    DeviceImage before;
    HRXSIM_PORT_STATE port;

    CHECK_EQ(GUARDED(HRXInit8255Modes(pio, 0, 0, 1, 0, 3)), 0); /* A output, B input */
    CHECK_EQ(GUARDED(HRXInitIsoDigModes(dio, 0, 0, 1, 1, 0)), 0);
    CHECK_EQ(GUARDED(HRXInitPCIDio(dio, 0)), 0);
    CHECK_EQ(GUARDED(HRXInitPCIRelay(rly, 0)), 0);
    CHECK_EQ(GUARDED(HRXInitAOutModes(adc, 0, 1, 1, 1, 1)), 0);

    openDevice(portA, pio, kPort8255, 0);
    openDevice(portB, pio, kPort8255, 1);
    CHECK_EQ(portA->deviceCode, 52);
    /* Port A's output now drives port B's input, so a byte written through one record can be read
       back through the other. */
    CHECK_EQ(hrxsim_wire("PIO0_550A", "PIO0_550B"), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXWritePort(portA, 0x5A)), 0);
    CHECK_EQ(GUARDED(HRXReadPort(portB, &value)), 0);
    CHECK_EQ(value, 0x5A);
    CHECK_EQ(GUARDED(HRXWritePort(portB, 1)), 98); /* an input */
    CHECK_EQ(GUARDED(HRXGetLastError(portB, &error)), 0);
    /* 1360 is Win32's ERROR_GENERIC_NOT_MAPPED: the record keeps the system's error behind the
       library's own code 98. */
    CHECK_EQ(error, 1360);

    /* Pending writes, completed once their call has returned and its frame is overwritten. */
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    CHECK_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 1000), 0);
    CHECK_EQ(GUARDED(writeFromOwnFrame(portA, 0xC3)), 94);
    CHECK_EQ(GUARDED(HRXGetLastError(portA, &error)), 0);
    /* 997 is Win32's ERROR_IO_PENDING, the system's counterpart to the library's 94. */
    CHECK_EQ(error, 997);
    /* A zero time-out only polls, and 94 confirms that the write is still outstanding when the
       image is taken. */
    CHECK_EQ(GUARDED(HRXWait(portA, 0)), 94);
    before = imageOf(portA);
    scribbleOverStack();
    /* One microsecond is enough to pass the delay of 1000 set above. */
    CHECK_EQ(hrxsim_advance_us(1), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXWait(portA, 0)), 0);
    CHECK(sameImage(imageOf(portA), before));
    /* imageOf blanks this field, so it is checked on its own: 0 is the success status that
       completion leaves there. */
    CHECK_EQ(portA->overlapped.Internal, 0);
    CHECK_EQ(hrxsim_get_port("PIO0_550A", &port), HRXSIM_OK);
    CHECK_EQ(port.latch, 0xC3);
    /* Both settings belong to the simulator as a whole, so they are put back before the next
       calls, which expect an immediate result. */
    CHECK_EQ(hrxsim_set_completion(HRXSIM_REQ_ANY, HRXSIM_COMPLETE_NATURAL, 0), 0);
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);

    openDevice(isoC, dio, kIsoPort, 2);
    CHECK_EQ(hrxsim_set_lines("DIO0_IS0C", 0xBEEF), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXReadPort16(isoC, &wide)), 0);
    /* The cast is needed because ~ works on int: ~0xBEEF is 0xFFFF4110, and only its low half,
       0x4110, can equal a 16-bit reading. */
    CHECK(wide == 0xBEEF || wide == (uint16_t)~0xBEEF); /* either logic sense */

    openDevice(relays, rly, kRelay, 0);
    CHECK_EQ(GUARDED(HRXWriteBit(relays, 3, 1)), 0);
    CHECK_EQ(hrxsim_get_port("RLY0_RL0A", &port), HRXSIM_OK);
    /* Bit 3 alone gives 1 << 3 = 0x08. */
    CHECK_EQ(port.latch, 0x08);
    /* Bit numbers in a byte run from 0 to 7, so 8 is the first one to be refused. */
    CHECK_EQ(GUARDED(HRXWriteBit(relays, 8, 1)), 66);

    openDevice(output, adc, kAout, 0);
    CHECK_EQ(GUARDED(HRXWritePort16(output, 0x4000)), 0);

    closeDevice(output);
    closeDevice(relays);
    closeDevice(isoC);
    closeDevice(portB);
    closeDevice(portA);
    CHECK_EQ(hrxsim_unwire("PIO0_550A"), HRXSIM_OK);
}

static void analog(Board* adc) {
    Device* inputs = guarded(sizeof(Device), "analog inputs");
    Buffer* buffer = NULL;
    enum { kSamples = 100 };
    int16_t sample = 0, first = 0x5555;
    uint16_t second = 0x5555;
    void* event;
    DeviceImage before;
    int i, guardIntact = 1;

    openDevice(inputs, adc, kAin, 0);
    /* A constant signal makes both the single reading and the block below predictable: 2.5 must
       read as 8192, a quarter of 32768. */
    CHECK_EQ(hrxsim_set_signal("ADC0", 2, HRXSIM_SIGNAL_CONSTANT, 0, 2.5, 0), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXReadPortAin(inputs, 2, 0, 0, &sample)), 0);
    CHECK_EQ(sample, 8192);
    CHECK_EQ(GUARDED(HRXAutoCalAin(inputs, 0, &first, &second)), 0);
    /* 0x5555 marks a result that was not written; one changed value is enough to show that the
       calibration replied. */
    CHECK(first != 0x5555 || second != 0x5555);

    /* A calibration whose wait fails (the record has no event at that moment) is still
     * outstanding when the call returns 95; its reply arrives later and lands in the
     * library's memory, not in the caller's. */
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    /* The handle is saved so that it can go back into the record; otherwise closeDevice would have
       no event to close. */
    event = inputs->overlapped.hEvent;
    inputs->overlapped.hEvent = NULL;
    first = 0x5555;
    second = 0x5555;
    CHECK_EQ(GUARDED(HRXAutoCalAin(inputs, 0, &first, &second)), 95);
    CHECK_EQ(hrxsim_pending_count(), 1);
    /* This image is taken while hEvent is NULL, so the comparison below has to come before the
       event is restored. */
    before = imageOf(inputs);
    scribbleOverStack();
    CHECK_EQ(hrxsim_advance_us(3000), HRXSIM_OK);
    /* Advancing the clock is not a call under GUARDED, so the guards are checked by hand once the
       reply has arrived. */
    checkGuards("the late calibration reply", __LINE__);
    CHECK_EQ(hrxsim_pending_count(), 0);
    CHECK(sameImage(imageOf(inputs), before));
    /* The call has already returned its error, so the late reply must not reach these two locals. */
    CHECK_EQ(first, 0x5555);
    CHECK_EQ(second, 0x5555);
    inputs->overlapped.hEvent = event;
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);

    /* A paced block, with the buffer's own guard behind the samples. */
    CHECK_EQ(GUARDED(HRXAcquireAPacer(adc)), 0);
    CHECK(adc->counter[2].hDevice != NULL);
    /* A sample takes 2 bytes, so 100 samples fill data[0] to data[199] and the guard covers
       data[200] to data[263]. The library allocates this block, so it is not in the regions table
       and needs a guard of its own. */
    CHECK_EQ(GUARDED(HRXAllocate(&buffer, 2 * kSamples + kGuardBytes)), 0);
    memset(buffer->data + 2 * kSamples, kGuardFill, kGuardBytes);
    CHECK_EQ(GUARDED(HRXReadBlockAin(adc, inputs, 2, 0, 0, buffer, kSamples, 25)), 0);
    CHECK_EQ(buffer->count, kSamples); /* samples */
    /* Samples are stored low byte first: 8192 is 0x2000, so data[0] is 0x00 and data[1] is 0x20. */
    CHECK_EQ((int16_t)(buffer->data[0] | buffer->data[1] << 8), 8192);
    for (i = 0; i < kGuardBytes; ++i) guardIntact &= buffer->data[2 * kSamples + i] == kGuardFill;
    CHECK(guardIntact);
    CHECK_EQ(GUARDED(HRXRelease(&buffer)), 0);
    CHECK(buffer == NULL);
    /* The first release cleared the pointer; releasing a NULL buffer is reported as 13. */
    CHECK_EQ(GUARDED(HRXRelease(&buffer)), 13);
    CHECK_EQ(GUARDED(HRXReleaseAPacer(adc)), 0);
    CHECK(adc->counter[2].hDevice == NULL);
    closeDevice(inputs);
}

static void countersAndPacer(Board* pio) {
    Device* counter = guarded(sizeof(Device), "counter 2");
    Device* portA = guarded(sizeof(Device), "8255 port A (pacer)");
    Buffer* first = NULL;
    Buffer* second = NULL;
    uint32_t value = 0;
    enum { kBytes = 8, kReadPort = 1, kTwoPasses = 2 };
    DeviceImage before;

    openDevice(counter, pio, kCounter, 2);
    CHECK_EQ(counter->deviceCode, 51);
    CHECK_EQ(GUARDED(HRXProgramCounter(counter, 2)), 0);
    /* The counter is closed again before the pacer is set up on the same board. */
    closeDevice(counter);

    CHECK_EQ(GUARDED(HRXInitPacer(pio)), 0);
    CHECK(pio->counter[0].hDevice != NULL && pio->counter[1].hDevice != NULL);
    CHECK_EQ(GUARDED(HRXAddPacerFunction(pio, 1, &value)), 0); /* reads the ticks */
    openDevice(portA, pio, kPort8255, 0);
    CHECK_EQ(GUARDED(HRXAllocate(&first, kBytes)), 0);
    CHECK_EQ(GUARDED(HRXAllocate(&second, kBytes)), 0);

    /* The transfer is answered later, on ticks that come after the call returned. */
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    /* The call returns 94 with the transfer queued. The port's record and both buffers stay in use
       until it completes, so none of them may be released before the wait below succeeds. */
    CHECK_EQ(GUARDED(HRXAddPacerBlockIo(portA, pio, kReadPort, first, second, kBytes, kTwoPasses)),
             94);
    CHECK_EQ(GUARDED(HRXStartPacer(pio, 1)), 0);
    before = imageOf(portA);
    scribbleOverStack();
    /* Allows 1000 microseconds for each of the 2 * 8 bytes and 1000 to spare, 17000 in all. */
    CHECK_EQ(hrxsim_advance_us(2 * kBytes * 1000 + 1000), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXWait(portA, 0)), 0);
    CHECK(sameImage(imageOf(portA), before));
    CHECK_EQ(first->count, kBytes);
    CHECK_EQ(second->count, kBytes);
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);

    CHECK_EQ(GUARDED(HRXAddPacerFunction(pio, 1, &value)), 0);
    /* At least 16 ticks were needed for the two passes; the test allows more because the clock ran
       on past the last byte. */
    CHECK(value >= 2 * kBytes);
    CHECK_EQ(GUARDED(HRXStopPacer(pio)), 0);
    CHECK(pio->counter[0].hDevice == NULL && pio->counter[1].hDevice == NULL);
    /* The buffers are given back only after the transfer has completed and the pacer has stopped. */
    CHECK_EQ(GUARDED(HRXRelease(&first)), 0);
    CHECK_EQ(GUARDED(HRXRelease(&second)), 0);
    closeDevice(portA);
}

static void watchdog(Board* wdt) {
    Device* dog = guarded(sizeof(Device), "watchdog");
    /* The block is exactly 14 bytes long, so a reply that is even one byte longer hits the guard. */
    uint8_t* block = guarded(14, "watchdog read block");
    uint8_t set[20] = {0};
    uint8_t operand = 0;
    DeviceImage before;

    openDevice(dog, wdt, kWatchdog, 0);
    CHECK_EQ(dog->deviceCode, 44);
    /* The time-out is stored low byte first: 0xE8 + 0x03 * 256 = 1000. */
    set[0] = 0xE8; /* time-out 1000 ms */
    set[1] = 0x03;
    set[4] = 1; /* enable */
    CHECK_EQ(GUARDED(HRXSetWdt(dog, set)), 0);
    CHECK_EQ(GUARDED(HRXReadWdt(dog, block)), 127); /* too soon */
    /* Two seconds cover both needs: the pause before the watchdog may be read again and the 1000
       ms time-out, which expires with no refresh. */
    CHECK_EQ(hrxsim_advance_us(2000 * 1000), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXReadWdt(dog, block)), 0);
    /* The time-out set above is read back from bytes 6 to 9 of the reply. */
    CHECK_EQ(le32(block + 6), 1000);
    CHECK_EQ(block[0] & 2, 2); /* it tripped while nobody refreshed it */

    /* A watchdog operation answered later. */
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    CHECK_EQ(hrxsim_set_completion(HRXSIM_REQ_WATCHDOG, HRXSIM_COMPLETE_PENDING, 1000), 0);
    CHECK_EQ(GUARDED(HRXWatchdog(dog, 3, &operand)), 94); /* clear the trip */
    before = imageOf(dog);
    scribbleOverStack();
    CHECK_EQ(hrxsim_advance_us(1), HRXSIM_OK);
    CHECK_EQ(GUARDED(HRXWait(dog, 0)), 0);
    CHECK(sameImage(imageOf(dog), before));
    CHECK_EQ(hrxsim_set_completion(HRXSIM_REQ_ANY, HRXSIM_COMPLETE_NATURAL, 0), 0);
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    /* An operation number the library does not accept is refused with 129, before the record is
       closed. */
    CHECK_EQ(GUARDED(HRXWatchdog(dog, 9, &operand)), 129);
    closeDevice(dog);
}

int main(void) {
    Board* pio = guarded(sizeof(Board), "PIO0's board record");
    Board* dio = guarded(sizeof(Board), "DIO0's board record");
    Board* adc = guarded(sizeof(Board), "ADC0's board record");
    Board* wdt = guarded(sizeof(Board), "WDT0's board record");
    Board* rly = guarded(sizeof(Board), "RLY0's board record");
    int r;

    /* What the field lists give with natural alignment. */
    CHECK_EQ(sizeof(Device), sizeof(void*) == 8 ? 64 : 44);
    /* On 64 bits: 136 up to counter, 3 * 64 for the counters and 8 for the last two fields give
       336. On 32 bits: 128 + 3 * 44 + 8 = 268. */
    CHECK_EQ(sizeof(Board), sizeof(void*) == 8 ? 336 : 268);
    CHECK_EQ(offsetof(Board, counter), sizeof(void*) == 8 ? 136 : 128);
    CHECK_EQ(sizeof(Buffer), 8);

    CHECK_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);
    CHECK_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    statusTextAndDiscovery();
    identify(pio, kPIO, "\\\\.\\PCIPIO0_0000", 41);
    identify(dio, kDIO, "\\\\.\\PCIDIO0_0000", 42);
    identify(adc, kADC, "\\\\.\\PCIADC0_0000", 43);
    identify(wdt, kWDT, "\\\\.\\PCIWDT0_0000", 44);
    identify(rly, kRLY, "\\\\.\\PCIRLY0_0000", 45);
    CHECK(strcmp(pio->counterPath[2], "\\\\.\\PCIPIO0_5402") == 0);

    ports(pio, dio, rly, adc);
    analog(adc);
    countersAndPacer(pio);
    watchdog(wdt);

    /* Give the embedded counters' events up, as a program done with its board records does. */
    for (r = 0; r < 3; ++r) {
        /* Closing must succeed even where hDevice is already NULL, as it is for this board's
           counters 0 and 1 after HRXStopPacer. */
        CHECK_EQ(GUARDED(HRXClose(&pio->counter[r])), 0);
        CHECK_EQ(GUARDED(HRXClose(&adc->counter[r])), 0);
    }
    CHECK_EQ(GUARDED(HRXReleaseBoardId(rly)), 0);
    CHECK_EQ(GUARDED(HRXReleaseBoardId(wdt)), 0);
    CHECK_EQ(GUARDED(HRXReleaseBoardId(adc)), 0);
    CHECK_EQ(GUARDED(HRXReleaseBoardId(dio)), 0);
    CHECK_EQ(GUARDED(HRXReleaseBoardId(pio)), 0);
    CHECK(pio->hBoard == NULL);
    CHECK_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);

    /* Freed last, because checkGuards reads each registered block; no GUARDED call may follow. */
    for (r = 0; r < regionCount; ++r) free(regions[r].block);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        /* Exit status 1 means failed checks; 2 is used when memory runs out in guarded. */
        return 1;
    }
    printf("PASSED: the records as published, guards intact after all 37 functions\n");
    return 0;
}
