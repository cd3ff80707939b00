// How requests end when the board driver cannot carry them out after accepting them: a board
// removed under a waiting call or a pending one, and the OVERLAPPED block of a record as Windows
// keeps it.
#include <functional>
#include <thread>

#include "e2e.h"

namespace e2e {
namespace {

constexpr uint32_t kNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
constexpr uintptr_t kStatusPending = 0x103;
constexpr uintptr_t kStatusNotConnected = 0xC000009D;  // STATUS_DEVICE_NOT_CONNECTED

class CompletionE2e : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // Requests wait until time is advanced: the test chooses what happens while they do.
        ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    }
};

struct WaitingCall {
    const char* what;
    uint32_t boardKind;
    uint32_t deviceKind;
    uint16_t port;
    int32_t failure;
    uint64_t runUs;  // virtual time run before the board goes
    std::function<int32_t(Board&, Device&)> call;
};

TEST_F(CompletionE2e, ABoardRemovedUnderAWaitingCallFailsIt) {
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 2 * 1000), HRX_OK);
    int16_t sample = 0x5555;
    int16_t offset = 0;
    uint16_t gain = 0;
    const WaitingCall calls[] = {
        {"block", HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, HRXERR_READBLOCK_FAILED, 1000,
         [&](Board& b, Device& d) {
             return HRXReadBlockAin(&b.id, &d.d, 0, 0, 0, buffer, 1000, 100);
         }},
        {"conversion", HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, HRXERR_READPORT_FAILED, 10,
         [&](Board&, Device& d) { return HRXReadPortAin(&d.d, 0, 0, 0, &sample); }},
        {"calibration", HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, HRXERR_AUTOCAL_FAILED, 1000,
         [&](Board&, Device& d) { return HRXAutoCalAin(&d.d, 0, &offset, &gain); }},
        {"counter command", HRX_BOARD_PIO, HRX_DEVICE_COUNTER, 1, HRXERR_INITCLOCK_FAILED, 1000,
         [&](Board&, Device& d) { return HRXProgramCounter(&d.d, 6); }},
    };
    for (const WaitingCall& c : calls) {
        ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);
        ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
        hrxsim_set_signal("ADC0", 0, HRXSIM_SIGNAL_CONSTANT, 0, 3.0, 0);
        // A counter command completes at once on the board: here it waits.
        hrxsim_set_completion(HRXSIM_REQ_COUNTER, HRXSIM_COMPLETE_PENDING, 1'000'000'000);
        Board board(c.boardKind, 0);
        ASSERT_EQ(board.status, HRX_OK) << c.what;
        Device device(board, c.deviceKind, 0, c.port);
        ASSERT_EQ(device.status, HRX_OK) << c.what;
        if (c.deviceKind == HRX_DEVICE_AIN) {
            hrxsim_set_completion(HRXSIM_REQ_COUNTER, HRXSIM_COMPLETE_NATURAL, 0);
            ASSERT_EQ(HRXAcquireAPacer(&board.id), HRX_OK);
        }
        int32_t status = HRX_OK;
        std::thread caller([&] { status = c.call(board, device); });
        ASSERT_EQ(hrxsim_wait_pending(1, 10'000), HRXSIM_OK) << c.what;
        hrxsim_advance_us(c.runUs);  // ten samples of the block
        ASSERT_EQ(hrxsim_remove_board(static_cast<int>(c.boardKind), 0), HRXSIM_OK);
        caller.join();
        if (c.deviceKind == HRX_DEVICE_AIN) HRXReleaseAPacer(&board.id);
        EXPECT_EQ(status, c.failure) << c.what;
        EXPECT_EQ(device.lastError(), kNotConnected) << c.what;
        EXPECT_EQ(device.d.overlapped.Internal, kStatusNotConnected) << c.what;
    }
    // What the driver acquired stays; nothing it never wrote was handed over.
    EXPECT_EQ(buffer->count, 10u);
    EXPECT_EQ(sample, 0x5555);
    HRXRelease(&buffer);
}

// Windows keeps STATUS_PENDING in Internal while a request is under way, then the status it
// completed with, and the byte count in InternalHigh: what HasOverlappedIoCompleted and
// GetOverlappedResult read.
TEST_F(CompletionE2e, TheRecordsOverlappedBlockCarriesTheCompletionAsOnWindows) {
    ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 2'000'000),
              HRXSIM_OK);
    Board pio(HRX_BOARD_PIO, 0);
    ASSERT_EQ(HRXInit8255Modes(&pio.id, 0, 0, 1, 1, 7), HRX_OK);
    Device port(pio, HRX_DEVICE_8255, 0, 0);
    OVERLAPPED& block = port.d.overlapped;

    ASSERT_EQ(HRXWritePort(&port.d, 0x42), HRX_IO_PENDING);
    EXPECT_EQ(block.Internal, kStatusPending);
    EXPECT_EQ(block.InternalHigh, 0u);
#if defined(_WIN32)
    DWORD bytes = 99;
    EXPECT_FALSE(HasOverlappedIoCompleted(&block));
    EXPECT_FALSE(GetOverlappedResult(port.d.hDevice, &block, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
#endif
    hrxsim_advance_us(2000);
    EXPECT_EQ(HRXWait(&port.d, 0), HRX_OK);
    EXPECT_EQ(block.Internal, 0u);
    EXPECT_EQ(block.InternalHigh, 4u);  // the reply word
#if defined(_WIN32)
    EXPECT_TRUE(HasOverlappedIoCompleted(&block));
    EXPECT_TRUE(GetOverlappedResult(port.d.hDevice, &block, &bytes, FALSE));
    EXPECT_EQ(bytes, 4u);
#endif

    // A write the driver fails once it has accepted it.
    ASSERT_EQ(HRXWritePort(&port.d, 0x43), HRX_IO_PENDING);
    ASSERT_EQ(hrxsim_remove_board(HRXSIM_PIO, 0), HRXSIM_OK);
    EXPECT_EQ(HRXWait(&port.d, HRX_WAIT_INFINITE), HRXERR_WRITEPORT_FAILED);
    EXPECT_EQ(port.lastError(), kNotConnected);
    EXPECT_EQ(block.Internal, kStatusNotConnected);
    EXPECT_EQ(block.InternalHigh, 0u);
#if defined(_WIN32)
    EXPECT_TRUE(HasOverlappedIoCompleted(&block));
    EXPECT_FALSE(GetOverlappedResult(port.d.hDevice, &block, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), kNotConnected);
#endif
}

// A pending port read whose board goes: the caller's HRXWait tells, with the read's own code.
TEST_F(CompletionE2e, APendingReadOfARemovedBoardFailsInHRXWait) {
    ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_READ, HRXSIM_COMPLETE_PENDING, 2'000'000),
              HRXSIM_OK);
    Board pio(HRX_BOARD_PIO, 0);
    Device port(pio, HRX_DEVICE_8255, 0, 1);
    uint8_t value = 0xA5;
    ASSERT_EQ(HRXReadPort(&port.d, &value), HRX_IO_PENDING);
    ASSERT_EQ(hrxsim_remove_board(HRXSIM_PIO, 0), HRXSIM_OK);
    EXPECT_EQ(HRXWait(&port.d, HRX_WAIT_INFINITE), HRXERR_READPORT_FAILED);
    EXPECT_EQ(HRXWait(&port.d, 0), HRXERR_READPORT_FAILED);
    EXPECT_EQ(port.lastError(), kNotConnected);
    EXPECT_EQ(value, 0xA5);
}

}  // namespace
}  // namespace e2e
