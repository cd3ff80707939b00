/* The simulated-boards hrxdll32.dll in hosts that load and free it (plug-in hosts, scripting
 * environments, test runners) and in programs that end their threads themselves: FreeLibrary at
 * every point (idle, after use, with requests pending, with the pacer running) leaves nothing of
 * the DLL running, completes what was pending with ERROR_OPERATION_ABORTED and the next
 * LoadLibrary finds the boards at power-up; and a process whose last thread of its own ends with
 * ExitThread ends, with that thread's exit code and its output flushed. The program does not link
 * the DLL: it loads it by name from its own folder, as such hosts do. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "harness.h"
#include "hrxdll32.h"
#include "hrxsim.h"

#define LOADS 100

/* The DLL's functions, looked up after each load (the same types as the header's, __stdcall
 * included on 32-bit Windows). */
typedef struct Dll {
    HMODULE module;
    __typeof__(&HRXGetBoardId) getBoardId;
    __typeof__(&HRXReleaseBoardId) releaseBoardId;
    __typeof__(&HRXInit8255Modes) init8255Modes;
    __typeof__(&HRXInitHandle) initHandle;
    __typeof__(&HRXOpen) open;
    __typeof__(&HRXClose) close;
    __typeof__(&HRXWritePort) writePort;
    __typeof__(&HRXReadPort) readPort;
    __typeof__(&HRXReadPortAin) readPortAin;
    __typeof__(&HRXInitPacer) initPacer;
    __typeof__(&HRXStartPacer) startPacer;
    __typeof__(&hrxsim_set_boards) setBoards;
    __typeof__(&hrxsim_set_completion) setCompletion;
    __typeof__(&hrxsim_get_port) getPort;
    __typeof__(&hrxsim_pending_count) pendingCount;
} Dll;

static void* entry(HMODULE module, const char* name) {
    void* found = (void*)GetProcAddress(module, name);
    hrxCase("%s", name);
    CHECK(found != NULL);
    hrxCase("");
    return found;
}

static int load(Dll* dll) {
    memset(dll, 0, sizeof *dll);
    dll->module = LoadLibraryA("hrxdll32.dll");
    CHECK(dll->module != NULL);
    if (!dll->module) return 0;
#define ENTRY(field, name) *(void**)&dll->field = entry(dll->module, name)
    ENTRY(getBoardId, "HRXGetBoardId");
    ENTRY(releaseBoardId, "HRXReleaseBoardId");
    ENTRY(init8255Modes, "HRXInit8255Modes");
    ENTRY(initHandle, "HRXInitHandle");
    ENTRY(open, "HRXOpen");
    ENTRY(close, "HRXClose");
    ENTRY(writePort, "HRXWritePort");
    ENTRY(readPort, "HRXReadPort");
    ENTRY(readPortAin, "HRXReadPortAin");
    ENTRY(initPacer, "HRXInitPacer");
    ENTRY(startPacer, "HRXStartPacer");
    ENTRY(setBoards, "hrxsim_set_boards");
    ENTRY(setCompletion, "hrxsim_set_completion");
    ENTRY(getPort, "hrxsim_get_port");
    ENTRY(pendingCount, "hrxsim_pending_count");
#undef ENTRY
    return dll->readPortAin != NULL && dll->pendingCount != NULL;
}

/* FreeLibrary unloads it for good: no reference of a thread of its own keeps it. */
static void unload(Dll* dll) {
    CHECK(FreeLibrary(dll->module));
    CHECK(GetModuleHandleA("hrxdll32.dll") == NULL);
}

/* What each kind of use leaves behind when the DLL is freed. */
enum Use { kIdle, kConversions, kPendingWrites, kPacer };

/* PIO0 identified in `board`, its 8255 ports as outputs, port A open in `port`. */
static int openPortA(Dll* dll, HRXBOARDID* board, HRXDEVICE* port) {
    memset(port, 0, sizeof *port);
    if (board->hBoard == NULL && dll->getBoardId(board, HRX_BOARD_PIO, 0) != HRX_OK) return 0;
    if (dll->init8255Modes(board, 0, 0, 1, 1, 7) != HRX_OK) return 0;
    dll->initHandle(port);
    return dll->open(port, board, HRX_DEVICE_8255, 0, 0) == HRX_OK;
}

static void useAndFree(enum Use use, int round) {
    Dll dll;
    if (!load(&dll)) return;
    HRXBOARDID board;
    HRXDEVICE device;
    memset(&board, 0, sizeof board);
    hrxCase("round %d", round);
    /* Every load starts from power-up: port A of the last round's write reads 0 again. */
    HRXSIM_PORT_STATE state;
    memset(&state, 0, sizeof state);
    CHECK_EQ(HRXSIM_OK, dll.getPort("PIO0_550A", &state));
    CHECK_EQ(0, state.latch);
    switch (use) {
        case kIdle:
            CHECK_EQ(HRXSIM_OK, dll.setBoards("ADC0,PIO0"));
            break;
        case kConversions: {
            /* Completed later by the simulator's thread, in real time. */
            memset(&device, 0, sizeof device);
            CHECK_EQ(HRX_OK, dll.getBoardId(&board, HRX_BOARD_ADC, 0));
            dll.initHandle(&device);
            CHECK_EQ(HRX_OK, dll.open(&device, &board, HRX_DEVICE_AIN, 0, 0));
            int16_t sample = 0;
            CHECK_EQ(HRX_OK, dll.readPortAin(&device, 0, 0, 0, &sample));
            dll.close(&device);
            dll.releaseBoardId(&board);
            break;
        }
        case kPendingWrites: {
            /* A write left pending for a second: FreeLibrary completes it with an error, and its
             * event, a kernel32 event the program keeps, is set. */
            CHECK_EQ(HRXSIM_OK, dll.setCompletion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING,
                                                  1000000000u));
            CHECK(openPortA(&dll, &board, &device));
            CHECK_EQ(HRX_IO_PENDING, dll.writePort(&device, 0x5A));
            CHECK_EQ(1, dll.pendingCount());
            HANDLE event = device.overlapped.hEvent;
            CHECK_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
            unload(&dll);
            CHECK_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
            /* Cancelled, as Windows keeps it: STATUS_CANCELLED, which kernel32 reports as 995. */
            CHECK_EQ(0xC0000120u, device.overlapped.Internal);
            CHECK_EQ(0, device.overlapped.InternalHigh);
            DWORD bytes = 1;
            CHECK(!GetOverlappedResult(device.hDevice, &device.overlapped, &bytes, FALSE));
            CHECK_EQ(ERROR_OPERATION_ABORTED, GetLastError());
            CHECK_EQ(0, bytes);
            CloseHandle(event);
            hrxCase("");
            return;
        }
        case kPacer:
            /* The pacer ticking every millisecond on the simulator's thread. */
            CHECK_EQ(HRX_OK, dll.getBoardId(&board, HRX_BOARD_PIO, 0));
            CHECK_EQ(HRX_OK, dll.initPacer(&board));
            CHECK_EQ(HRX_OK, dll.startPacer(&board, 1));
            CHECK(openPortA(&dll, &board, &device));
            CHECK_EQ(HRX_OK, dll.writePort(&device, 0x5A));
            Sleep(3);
            break;
    }
    unload(&dll);
    hrxCase("");
}

static void useLoadsAndFrees(enum Use use) {
    for (int round = 0; round < LOADS; ++round) useAndFree(use, round);
    /* Had anything of a freed DLL run on, it would fault meanwhile. */
    Sleep(300);
}

static void freedIdle(void) {
    useLoadsAndFrees(kIdle);
}
static void freedAfterConversions(void) {
    useLoadsAndFrees(kConversions);
}
static void freedWithAWritePending(void) {
    useLoadsAndFrees(kPendingWrites);
}
static void freedWithThePacerRunning(void) {
    useLoadsAndFrees(kPacer);
}

/* ---- A process whose threads end with ExitThread -------------------------------------------- */

/* The child: uses the DLL (its thread runs: a conversion completed in real time, the pacer left
 * ticking), writes a line that stays in the C runtime's buffer, and ends its only thread. */
static int exitThreadChild(void) {
    Dll dll;
    if (!load(&dll)) return 2;
    HRXBOARDID board;
    HRXDEVICE device;
    memset(&board, 0, sizeof board);
    memset(&device, 0, sizeof device);
    int16_t sample = 0;
    if (dll.getBoardId(&board, HRX_BOARD_ADC, 0) != HRX_OK) return 3;
    dll.initHandle(&device);
    if (dll.open(&device, &board, HRX_DEVICE_AIN, 0, 0) != HRX_OK) return 4;
    if (dll.readPortAin(&device, 0, 0, 0, &sample) != HRX_OK) return 5;
    if (dll.initPacer(&board) != HRX_OK || dll.startPacer(&board, 1) != HRX_OK) return 6;
    printf("the child used the boards\n"); /* buffered: stdout is a file */
    ExitThread(7);
}

static void aProcessWhoseLastThreadEndsWithExitThreadEnds(void) {
    char program[MAX_PATH];
    CHECK(GetModuleFileNameA(NULL, program, sizeof program) > 0);
    char output[MAX_PATH];
    CHECK(GetTempFileNameA(".", "hrx", 0, output) != 0);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE file = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    CHECK(file != INVALID_HANDLE_VALUE);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    char command[MAX_PATH + 32];
    snprintf(command, sizeof command, "\"%s\" --exit-thread-child", program);
    PROCESS_INFORMATION child;
    CHECK(CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child));
    CloseHandle(file);
    /* It ends soon after its thread: the simulator's thread sees itself left alone. */
    CHECK_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 10000));
    DWORD code = 0;
    CHECK(GetExitCodeProcess(child.hProcess, &code));
    CHECK_EQ(7, code);
    if (code == STILL_ACTIVE) TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    char text[256] = "";
    FILE* written = fopen(output, "r");
    CHECK(written != NULL);
    if (written) {
        CHECK(fgets(text, sizeof text, written) != NULL);
        fclose(written);
    }
    CHECK_STREQ("the child used the boards\n", text);
    DeleteFileA(output);
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--exit-thread-child") == 0) return exitThreadChild();
    static const HrxTest tests[] = {
        HRX_TEST(freedIdle),
        HRX_TEST(freedAfterConversions),
        HRX_TEST(freedWithAWritePending),
        HRX_TEST(freedWithThePacerRunning),
        HRX_TEST(aProcessWhoseLastThreadEndsWithExitThreadEnds),
    };
    return hrxRunTests(tests, sizeof tests / sizeof tests[0], argc, argv);
}
