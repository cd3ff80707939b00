// Requests the driver accepts and then completes with an error, in every family: each returns
// the code it returns for a request the driver refuses at once, with the completion's OS error
// in the record's lastError; the calls that leave the wait to HRXWait get that code from it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "counters/board_records.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

namespace hrx::test {
namespace {

constexpr DWORD kGone = ERROR_DEVICE_NOT_CONNECTED;
constexpr DWORD kNotMapped = ERROR_GENERIC_NOT_MAPPED;

class FailedCompletion : public BoardRecords {
protected:
    void SetUp() override {
        BoardRecords::SetUp();
        openBase();
        openPacerClock();
        openCounter(2);
        openAnalogInputs();
        openDevice(port, board, HRX_DEVICE_8255, 0, 0);
        openDevice(watchdog, board, HRX_DEVICE_WATCHDOG, 0, 0);
        // Counter 2 as HRXOpen leaves a record of it, for HRXProgramCounter.
        board.counter[2].boardType = HRX_BOARDTYPE_ADC;
        board.counter[2].portCode = 2;
        ASSERT_EQ(HRXAllocate(&buffer, 64), HRX_OK);
    }
    void TearDown() override {
        HRXRelease(&buffer);
        for (HRXDEVICE* record : {&port, &watchdog}) EXPECT_EQ(HRXClose(record), HRX_OK);
        BoardRecords::TearDown();
    }

    // The call, completed with HRXWait where it leaves that to its caller.
    static int32_t completed(int32_t status, HRXDEVICE& record) {
        return status == HRX_IO_PENDING ? HRXWait(&record, HRX_WAIT_INFINITE) : status;
    }

    // Opens again the counters a failed pacer operation closed; their events stayed.
    void reopenCounters() {
        for (int n = 0; n < 3; ++n) {
            if (board.counter[n].hDevice != nullptr) continue;
            board.counter[n].hDevice =
                CreateFileA(counterName(n).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            ASSERT_NE(board.counter[n].hDevice, INVALID_HANDLE_VALUE);
        }
    }

    HRXDEVICE port{}, watchdog{};
    HRXBUFFER* buffer = nullptr;
};

struct Case {
    const char* what;
    DWORD code;   // the request the driver completes with the error
    DWORD error;  // its OS error
    int32_t result;
    std::function<int32_t()> call;
    HRXDEVICE* record;  // whose lastError holds the error
};

TEST_F(FailedCompletion, EveryFamilyReturnsItsFailureCodeWithTheCompletionsError) {
    int16_t sample = 0x5555, calOffset = 0x5555;
    uint16_t calGain = 0x5555;
    uint8_t value = 0;
    const uint8_t block[20] = {};
    uint8_t readBlock[14] = {};
    const Case cases[] = {
        {"conversion", IOCTL_HRX_READ_PORT, kGone, HRXERR_READPORT_FAILED,
         [&] { return HRXReadPortAin(&analogInputs, 1, 0, 0, &sample); }, &analogInputs},
        {"conversion, direction", IOCTL_HRX_READ_PORT, kNotMapped, HRXERR_INVALID_IO_DIRECTION,
         [&] { return HRXReadPortAin(&analogInputs, 1, 0, 0, &sample); }, &analogInputs},
        {"calibration", IOCTL_HRX_AUTOCAL_AIN, kGone, HRXERR_AUTOCAL_FAILED,
         [&] { return HRXAutoCalAin(&analogInputs, 1, &calOffset, &calGain); }, &analogInputs},
        {"calibration, direction", IOCTL_HRX_AUTOCAL_AIN, kNotMapped, HRXERR_AUTOCAL_FAILED,
         [&] { return HRXAutoCalAin(&analogInputs, 1, &calOffset, &calGain); }, &analogInputs},
        {"block", IOCTL_HRX_READ_BLOCK_AIN, kGone, HRXERR_READBLOCK_FAILED,
         [&] { return HRXReadBlockAin(&board, &analogInputs, 0, 0, 0, buffer, 16, 0); },
         &analogInputs},
        {"block's sample clock", IOCTL_HRX_PROGRAM_COUNTER, kGone, HRXERR_INITCLOCK_FAILED,
         [&] { return HRXReadBlockAin(&board, &analogInputs, 0, 0, 0, buffer, 16, 100); },
         &board.counter[2]},
        {"counter command", IOCTL_HRX_PROGRAM_COUNTER, kGone, HRXERR_INITCLOCK_FAILED,
         [&] { return HRXProgramCounter(&board.counter[2], 2); }, &board.counter[2]},
        {"counter command, direction", IOCTL_HRX_PROGRAM_COUNTER, kNotMapped,
         HRXERR_INVALID_IO_DIRECTION, [&] { return HRXProgramCounter(&board.counter[2], 6); },
         &board.counter[2]},
        {"acquired counter's parking", IOCTL_HRX_PROGRAM_COUNTER, kGone, HRXERR_INITCLOCK_FAILED,
         [&] { return HRXReleaseAPacer(&board); }, &board.counter[2]},
        {"pacer clock's load", IOCTL_HRX_PROGRAM_COUNTER, kGone, HRXERR_INITCLOCK_FAILED,
         [&] { return HRXStartPacer(&board, 2); }, &board.counter[1]},
        {"port read", IOCTL_HRX_READ_PORT, kGone, HRXERR_READPORT_FAILED,
         [&] { return completed(HRXReadPort(&port, &value), port); }, &port},
        {"port write", IOCTL_HRX_WRITE_PORT, kGone, HRXERR_WRITEPORT_FAILED,
         [&] { return completed(HRXWritePort(&port, 0x5A), port); }, &port},
        {"port write, direction", IOCTL_HRX_WRITE_PORT, kNotMapped, HRXERR_INVALID_IO_DIRECTION,
         [&] { return completed(HRXWritePort16(&port, 0x5A5A), port); }, &port},
        {"bit write", IOCTL_HRX_WRITE_BIT, kGone, HRXERR_WRITEBIT_FAILED,
         [&] { return completed(HRXWriteBit(&port, 3, 1), port); }, &port},
        {"pacer block I/O", IOCTL_HRX_ADD_PACER_BLOCKIO, kGone, HRXERR_ADDPACER_FAILED,
         [&] {
             return completed(HRXAddPacerBlockIo(&port, &board, 1, buffer, nullptr, 8, 1), port);
         },
         &port},
        {"watchdog operation", IOCTL_HRX_WATCHDOG, kGone, HRXERR_ACCESS_WDT_FAILED,
         [&] { return completed(HRXWatchdog(&watchdog, 0, &value), watchdog); }, &watchdog},
        {"watchdog set", IOCTL_HRX_SET_WDT, kGone, HRXERR_SETWDT_FAILED,
         [&] { return completed(HRXSetWdt(&watchdog, block), watchdog); }, &watchdog},
        {"watchdog read", IOCTL_HRX_READ_WDT, kGone, HRXERR_READWDT_FAILED,
         [&] { return completed(HRXReadWdt(&watchdog, readBlock), watchdog); }, &watchdog},
    };
    for (const Case& c : cases) {
        watchdog.wdtNextAccess = 0;  // sets and reads are never too soon here
        c.record->lastError = 0;
        driver.script(c.code, Reply::pendingUntilWait({}, c.error));
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(c.record->lastError, c.error) << c.what;
        // The record says so as Windows would: the error's status, no bytes.
        EXPECT_EQ(c.record->overlapped.Internal & 0xC0000000u, 0xC0000000u) << c.what;
        EXPECT_EQ(c.record->overlapped.InternalHigh, 0u) << c.what;
        // HRXWait says it again, as often as it is asked.
        EXPECT_EQ(HRXWait(c.record, 0), c.result) << c.what;
        reopenCounters();
    }
    // Nothing the driver never wrote was handed over as a result.
    EXPECT_EQ(sample, 0x5555);
    EXPECT_EQ(calOffset, 0x5555);
    EXPECT_EQ(calGain, 0x5555);
}

// Successful completions are as they were: the wait's 0 and the reply's own word.
TEST_F(FailedCompletion, ACompletionWithoutErrorStillReturnsTheReply) {
    driver.script(IOCTL_HRX_READ_PORT, Reply::pendingUntilWait(le32(HRXERR_STILL_ACQUIRING)));
    int16_t sample = 0;
    EXPECT_EQ(HRXReadPortAin(&analogInputs, 1, 0, 0, &sample), HRXERR_STILL_ACQUIRING);
    EXPECT_EQ(analogInputs.overlapped.Internal, 0u);
    driver.script(IOCTL_HRX_WRITE_PORT, Reply::pendingUntilWait(le32(0)));
    ASSERT_EQ(HRXWritePort(&port, 1), HRX_IO_PENDING);
    EXPECT_EQ(HRXWait(&port, HRX_WAIT_INFINITE), HRX_OK);
    EXPECT_EQ(port.lastError, ERROR_IO_PENDING);
}

// The samples the driver wrote before it failed stay, with the count it gave them.
TEST_F(FailedCompletion, AFailedBlockKeepsTheSamplesAcquiredBeforeIt) {
    driver.script(IOCTL_HRX_READ_BLOCK_AIN, Reply::pending({}, kGone));
    std::thread board_removed([&] {
        while (driver.pendingCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        buffer->data[0] = 0x34;
        buffer->data[1] = 0x12;
        buffer->count = 1;
        driver.completePending();
    });
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 0, 0, 0, buffer, 16, 0),
              HRXERR_READBLOCK_FAILED);
    board_removed.join();
    EXPECT_EQ(analogInputs.lastError, kGone);
    EXPECT_EQ(buffer->count, 1u);
    EXPECT_EQ(buffer->data[0] | buffer->data[1] << 8, 0x1234);
}

// A failed configuration request closes the base device, as a refused one does.
TEST_F(FailedCompletion, AConfigurationRequestCompletedWithAnErrorFails) {
    driver.script(IOCTL_HRX_INIT_8255_MODES, Reply::pendingUntilWait({}, kGone));
    EXPECT_EQ(HRXInit8255Modes(&board, 0, 0, 0, 1, 3), HRXERR_INIT8255MODES_FAILED);
    EXPECT_EQ(board.hBoard, nullptr);
}

// A request of the record that no operation of the library sent has no failure code of its
// own: HRXWait names the driver's failure.
TEST_F(FailedCompletion, AFailedRequestTheLibraryDidNotSendIsADriverError) {
    driver.script(IOCTL_HRX_READ_PORT, Reply::pending({}, kGone));
    uint8_t out = 0;
    ASSERT_FALSE(DeviceIoControl(watchdog.hDevice, IOCTL_HRX_READ_PORT, nullptr, 0, &out, 1,
                                 nullptr, &watchdog.overlapped));
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(HRXWait(&watchdog, 0), HRXERR_INTERNAL_DRIVER_ERROR);
    EXPECT_EQ(watchdog.lastError, kGone);
}

}  // namespace
}  // namespace hrx::test
