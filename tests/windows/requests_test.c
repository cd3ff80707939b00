/* The two requests that carry buffer addresses, as hrxdll32.dll sends them: exactly the
 * documented 16-byte block-acquisition and 24-byte pacer block I/O layouts on 32-bit Windows,
 * and on 64-bit Windows the same fields with the high halves of the addresses appended (20 and
 * 32 bytes). The test takes the driver's place by pointing the DLL's import of DeviceIoControl
 * at a recorder, which completes every request at once with a zero reply. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "harness.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

/* Compares the bytes that two library calls pass to DeviceIoControl with literal values, with no
   driver involved. main first redirects the DLL's import to recordRequest, which stores each
   request in a shared array and reports success. Each test then sets requestCount to 0, makes its
   library call and reads the stored requests back. The redirect has to come first, because the
   records carry a made-up device handle that no driver stands behind. */
#define FOREIGN_HANDLE ((HANDLE)(uintptr_t)0x00FEDC00u)
#define IS_64_BIT (sizeof(void*) == 8)

typedef struct Request {
    HANDLE device;
    DWORD code;
    /* Holds the start of the input, at most 64 bytes; inSize keeps the full size as sent. The
       largest request checked here has 32 bytes. */
    uint8_t in[64];
    DWORD inSize;
    DWORD outSize;
    int overlapped;
} Request;

static Request requests[8];
static int requestCount;

static BOOL WINAPI recordRequest(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                 DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
    /* Requests beyond the eighth are counted but not stored, so the array is not overrun and the
       tests' count checks still notice the surplus. */
    if (requestCount < (int)(sizeof requests / sizeof requests[0])) {
        Request* request = &requests[requestCount];
        request->device = device;
        request->code = code;
        request->inSize = inSize;
        request->outSize = outSize;
        request->overlapped = overlapped != NULL;
        memcpy(request->in, in, inSize < sizeof request->in ? inSize : sizeof request->in);
    }
    ++requestCount;
    if (out != NULL) memset(out, 0, outSize);
    /* Reports the whole output size as returned, to match the zero reply that fills it. */
    if (returned != NULL) *returned = outSize;
    /* Completed within the call, reply in place and event signalled, as Windows does. */
    if (overlapped != NULL && overlapped->hEvent != NULL) SetEvent(overlapped->hEvent);
    return TRUE;
}

/* Points the named import of a loaded module at a replacement. */
static int replaceImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    /* A module handle is the address at which the image is mapped, so the offsets found in its
       headers are added to it. */
    BYTE* base = (BYTE*)module;
    const IMAGE_NT_HEADERS* nt =
        (const IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* imports =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    /* The descriptor array has no count; an entry with a zero Name ends it. */
    for (const IMAGE_IMPORT_DESCRIPTOR* d =
             (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
         d->Name != 0; ++d) {
        /* Compared without regard to case, because import tables spell DLL names in differing
           case, such as KERNEL32.dll. */
        if (lstrcmpiA((const char*)(base + d->Name), dll) != 0) continue;
        /* Two parallel tables: the first still holds the names after loading, the second holds the
           resolved addresses that the DLL calls through. They are stepped together, so a name
           found in one gives its slot in the other. */
        const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            /* An import by ordinal holds a number where the others hold the offset of a name, so
               it must not be followed as an offset. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* name =
                (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)name->Name, function) != 0) continue;
            DWORD protection;
            /* The loader may leave the import table read-only, and writing to it would then fault.
               The old protection is kept and put back after the write. */
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection)) {
                return 0;
            }
            slots->u1.Function = (ULONG_PTR)replacement;
            /* VirtualProtect needs somewhere to store the previous protection, so the same
               variable is reused for it. */
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return 1;
        }
    }
    return 0;
}

/* Reads a 32-bit value with the low byte first, whatever the alignment: the bytes 34 90 01 00 give
   0x00019034. Each byte is widened before its shift, so a high top byte does not shift into a sign
   bit. */
static uint32_t wordAt(const uint8_t* bytes, int offset) {
    return (uint32_t)bytes[offset] | (uint32_t)bytes[offset + 1] << 8 |
           (uint32_t)bytes[offset + 2] << 16 | (uint32_t)bytes[offset + 3] << 24;
}

static uint32_t lowHalf(const void* address) {
    return (uint32_t)(uintptr_t)address;
}
/* Gives the bits above the low 32: for address 0x123456780 the result is 1 and lowHalf gives
   0x23456780. For a 32-bit address it is 0. */
static uint32_t highHalf(const void* address) {
    return (uint32_t)((uint64_t)(uintptr_t)address >> 16 >> 16);
}

/* Makes a record that looks open without calling HRXOpen. The handle and the event are set after
   HRXInitHandle, so nothing it writes can replace them. The event is manual-reset and starts
   unsignalled; the caller must close it. */
static HRXDEVICE openRecord(void) {
    HRXDEVICE device;
    memset(&device, 0, sizeof device);
    HRXInitHandle(&device);
    device.hDevice = FOREIGN_HANDLE;
    device.overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    return device;
}

static void BlockAcquisitionRequestHasTheDocumentedLayout(void) {
    HRXBOARDID board;
    memset(&board, 0, sizeof board);
    board.boardType = HRX_BOARDTYPE_ADC;
    board.counter[2] = openRecord();
    HRXDEVICE ai = openRecord();
    HRXBUFFER* buffer = NULL;
    CHECK_EQ(0, HRXAllocate(&buffer, 2000));
    if (buffer == NULL) return;

    /* Counting starts here, so that anything sent during the setup is left out. */
    requestCount = 0;
    CHECK_EQ(0, HRXReadBlockAin(&board, &ai, 5, 2, 0x81, buffer, 1000, 100));
    CHECK_EQ(2, requestCount);
    if (requestCount != 2) return;

    /* The sample clock: counter 2 as a rate generator, count 400. */
    CHECK(requests[0].device == board.counter[2].hDevice);
    CHECK_EQ(IOCTL_HRX_PROGRAM_COUNTER, requests[0].code);
    CHECK_EQ(4, requests[0].inSize);
    /* The count 400 is 0x190 and sits directly above the low byte 0x34. */
    CHECK_EQ(0x00019034u, wordAt(requests[0].in, 0));

    const Request* block = &requests[1];
    CHECK(block->device == ai.hDevice && block->overlapped);
    CHECK_EQ(IOCTL_HRX_READ_BLOCK_AIN, block->code);
    /* Four 32-bit words make 16 bytes; on 64-bit Windows one more word carries the high half of
       the buffer's address. */
    CHECK_EQ(IS_64_BIT ? 20 : 16, block->inSize);
    CHECK_EQ(4, block->outSize);
    CHECK_EQ(0x80005901u, wordAt(block->in, 0));
    CHECK_EQ(2, wordAt(block->in, 4));
    CHECK_EQ(lowHalf(buffer), wordAt(block->in, 8));
    CHECK_EQ(1000, wordAt(block->in, 12));
    if (IS_64_BIT) CHECK_EQ(highHalf(buffer), wordAt(block->in, 16));

    CloseHandle(board.counter[2].overlapped.hEvent);
    CloseHandle(ai.overlapped.hEvent);
    HRXRelease(&buffer);
}

static void PacerBlockIoRequestHasTheDocumentedLayout(void) {
    HRXBOARDID board;
    memset(&board, 0, sizeof board);
    board.boardType = HRX_BOARDTYPE_PIO;
    board.boardInfo = 0x12345678u;
    /* These two records get a handle but no event, so they leave nothing to close at the end. */
    board.counter[0].hDevice = FOREIGN_HANDLE;
    board.counter[1].hDevice = FOREIGN_HANDLE;
    HRXDEVICE device = openRecord();
    HRXBUFFER* first = NULL;
    HRXBUFFER* second = NULL;
    CHECK_EQ(0, HRXAllocate(&first, 16));
    CHECK_EQ(0, HRXAllocate(&second, 16));
    if (first == NULL || second == NULL) return;

    /* The first pass sends no second buffer. lowHalf and highHalf of a null pointer are 0, so the
       words at 16 and 28 must then be zero, not left out: the request size is the same in both
       passes. */
    for (int withSecond = 0; withSecond <= 1; ++withSecond) {
        HRXBUFFER* other = withSecond ? second : NULL;
        hrxCase(withSecond ? "two buffers" : "one buffer");
        requestCount = 0;
        CHECK_EQ(0, HRXAddPacerBlockIo(&device, &board, 0xFFFF, first, other, 16, 0xCAFEBABEu));
        CHECK_EQ(1, requestCount);
        /* Goes on to the next case instead of returning, so the cleanup below still runs. */
        if (requestCount != 1) continue;
        const Request* request = &requests[0];
        CHECK(request->device == device.hDevice && request->overlapped);
        CHECK_EQ(IOCTL_HRX_ADD_PACER_BLOCKIO, request->code);
        /* Six words make 24 bytes; the high halves of two addresses bring it to 32. */
        CHECK_EQ(IS_64_BIT ? 32 : 24, request->inSize);
        CHECK_EQ(4, request->outSize);
        /* The mask, the last argument and boardInfo have different values, so swapped fields would
           show. The last argument comes before boardInfo in the request. */
        CHECK_EQ(0x0000FFFFu, wordAt(request->in, 0));
        CHECK_EQ(0xCAFEBABEu, wordAt(request->in, 4));
        CHECK_EQ(0x12345678u, wordAt(request->in, 8));
        CHECK_EQ(lowHalf(first), wordAt(request->in, 12));
        CHECK_EQ(lowHalf(other), wordAt(request->in, 16));
        CHECK_EQ(16, wordAt(request->in, 20));
        if (IS_64_BIT) {
            /* The high halves follow in the same order as the low ones, first buffer and then
               second. */
            CHECK_EQ(highHalf(first), wordAt(request->in, 24));
            CHECK_EQ(highHalf(other), wordAt(request->in, 28));
        }
    }

    CloseHandle(device.overlapped.hEvent);
    HRXRelease(&first);
    HRXRelease(&second);
}

static const HrxTest kTests[] = {
    HRX_TEST(BlockAcquisitionRequestHasTheDocumentedLayout),
    HRX_TEST(PacerBlockIoRequestHasTheDocumentedLayout),
};

int main(int argc, char** argv) {
    /* GetModuleHandleA finds only a module that is already loaded, so the DLL must be linked to
       this program, not loaded later by a test. */
    if (!replaceImport(GetModuleHandleA("hrxdll32.dll"), "kernel32.dll", "DeviceIoControl",
                       (void*)recordRequest)) {
        /* The totals line is written by hand because hrxRunTests, which normally prints it, is not
           reached. */
        printf("cannot take the place of DeviceIoControl in hrxdll32.dll\n0 passed, 1 failed\n");
        return 1;
    }
    return hrxRunTests(kTests, sizeof kTests / sizeof kTests[0], argc, argv);
}
