// Programs sharing the service's boards, each its own process: this test program, through the
// library as any application, and the hrx tool. The service is started at a socket of the
// test's own before the library's first device open, killed and started again by the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "hrxdll32.h"
#include "hrxsim.h"

namespace {

std::string gDir;

struct ToolRun {
    int status;
    std::string output;
};

// Runs the hrx tool (HRX_TOOL) with `args`, standard error with its output; a time limit on it.
ToolRun hrx(const std::string& args) {
    const std::string command =
        "timeout 20 " + std::string(getenv("HRX_TOOL")) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

pid_t servicePid() {
    const ToolRun status = hrx("sim status");
    const auto at = status.output.find("pid ");
    return at == std::string::npos ? -1 : std::atoi(status.output.c_str() + at + 4);
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/hrxsim-shared.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        gDir = dir;
        setenv("HRXSIM_SERVICE", (gDir + "/service.sock").c_str(), 1);
        const ToolRun started = hrx("sim start");
        ASSERT_EQ(started.status, 0) << started.output;
    }
    void TearDown() override {
        hrx("sim stop");
        std::system(("rm -rf " + gDir).c_str());
    }
};
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

class SharedBoards : public ::testing::Test {
protected:
    void SetUp() override {
        if (hrx("sim status").status != 0) {
            ASSERT_EQ(hrx("sim start").status, 0);
        }
        ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);
    }
};

struct Opened {
    HRXBOARDID board{};
    HRXDEVICE device{};
    int32_t status;
    Opened(uint32_t kind, uint32_t deviceKind, uint16_t port) {
        HRXInitHandle(&device);
        status = HRXGetBoardId(&board, kind, 0);
        if (status == HRX_OK) status = HRXOpen(&device, &board, deviceKind, 0, port);
    }
    ~Opened() {
        HRXClose(&device);
        if (board.hBoard) HRXReleaseBoardId(&board);
    }
};

TEST_F(SharedBoards, TheProgramKnowsTheBoardsAreTheServices) {
    char socket[512] = "";
    EXPECT_EQ(hrxsim_service(socket, sizeof socket), 1);
    EXPECT_EQ(socket, gDir + "/service.sock");
    EXPECT_NE(hrx("list").output.find("simulator service at " + gDir), std::string::npos);
}

TEST_F(SharedBoards, WhatOneProgramWritesAnotherReads) {
    ASSERT_EQ(hrx("write RLY 0 relay A 0x5A").status, 0);
    {
        Opened relays(HRX_BOARD_RLY, HRX_DEVICE_RELAY, 0);
        ASSERT_EQ(relays.status, HRX_OK);
        uint8_t value = 0;
        ASSERT_EQ(HRXReadPort(&relays.device, &value), HRX_OK);
        EXPECT_EQ(value, 0x5A);
        ASSERT_EQ(HRXWritePort(&relays.device, 0xC3), HRX_OK);
    }
    const ToolRun read = hrx("read RLY 0 relay A");
    EXPECT_EQ(read.status, 0);
    EXPECT_NE(read.output.find("0xC3"), std::string::npos) << read.output;
    // The controls act on the same boards.
    HRXSIM_PORT_STATE state{};
    ASSERT_EQ(hrxsim_get_port("RLY0_RL0A", &state), HRXSIM_OK);
    EXPECT_EQ(state.latch, 0xC3u);
}

TEST_F(SharedBoards, AnExclusiveOpenKeepsEveryOtherProcessOut) {
    {
        Opened port(HRX_BOARD_PIO, HRX_DEVICE_8255, 0);
        ASSERT_EQ(port.status, HRX_OK);
        // The board's base device is free again; the port stays this process's.
        ASSERT_EQ(HRXReleaseBoardId(&port.board), HRX_OK);
        const ToolRun refused = hrx("read PIO 0 port A");
        EXPECT_EQ(refused.status, 1) << refused.output;
        // Named as the service knows it: the program and its pid.
        const std::string holder = "hrx_shared_boards_test[" + std::to_string(getpid()) + "]";
        EXPECT_NE(refused.output.find("PIO0_550A is held by " + holder), std::string::npos)
            << refused.output;
        char text[256] = "";
        EXPECT_EQ(hrxsim_holder("PIO0_550A", text, sizeof text), 1);
        EXPECT_EQ(text, holder);
        EXPECT_EQ(hrxsim_holder("PIO0", text, sizeof text), 1);
        EXPECT_EQ(hrxsim_holder("PIO0_550B", text, sizeof text), 0);
        EXPECT_EQ(hrxsim_holder("PIO7", text, sizeof text), HRXSIM_ERR_NO_BOARD);
    }
    EXPECT_EQ(hrx("read PIO 0 port A").status, 0);
}

TEST_F(SharedBoards, ABufferWhoseDataTheCallerCannotReachIsRefusedNotTouched) {
    // A header at the end of a page whose data area lies in a page nobody may touch.
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    auto* buffer = reinterpret_cast<HRXBUFFER*>(pages + page - 8);
    buffer->size = 2 * 100;
    Opened ain(HRX_BOARD_ADC, HRX_DEVICE_AIN, 0);
    ASSERT_EQ(ain.status, HRX_OK);
    ASSERT_EQ(HRXAcquireAPacer(&ain.board), HRX_OK);
    EXPECT_NE(HRXReadBlockAin(&ain.board, &ain.device, 0, 0, 0, buffer, 100, 100), HRX_OK);
    uint32_t error = 0;
    HRXGetLastError(&ain.device, &error);
    EXPECT_EQ(error, 998u);  // ERROR_NOACCESS, as from the embedded boards
    EXPECT_EQ(buffer->count, 0u);
    HRXReleaseAPacer(&ain.board);
    munmap(pages, 2 * page);
}

// Blocks in a row pass through the same shared memory (the library and the service keep it
// for the next transfer): each caller's buffer gets its own block's samples, and nothing of an
// earlier block beyond its count.
TEST_F(SharedBoards, BlocksInARowGetOnlyTheirOwnSamples) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    Opened ain(HRX_BOARD_ADC, HRX_DEVICE_AIN, 0);
    ASSERT_EQ(ain.status, HRX_OK);
    ASSERT_EQ(HRXAcquireAPacer(&ain.board), HRX_OK);
    constexpr uint32_t kSamples = 1000;
    HRXBUFFER* buffers[2] = {nullptr, nullptr};
    for (HRXBUFFER*& b : buffers) ASSERT_EQ(HRXAllocate(&b, 2 * kSamples), HRX_OK);
    const struct {
        double volts;
        uint32_t samples;
        HRXBUFFER* buffer;
    } blocks[] = {{1.0, kSamples, buffers[0]},
                  {-2.0, kSamples / 2, buffers[1]},
                  {3.0, kSamples / 4, buffers[0]}};
    for (const auto& block : blocks) {
        SCOPED_TRACE(block.volts);
        ASSERT_EQ(hrxsim_set_signal("ADC0", 0, HRXSIM_SIGNAL_CONSTANT, 0.0, block.volts, 0.0),
                  HRXSIM_OK);
        int16_t expected = 0;
        ASSERT_EQ(hrxsim_channel_sample("ADC0", 0, 0, 0, hrxsim_now_ns(), nullptr, &expected),
                  HRXSIM_OK);
        auto* samples = reinterpret_cast<int16_t*>(block.buffer->data);
        std::fill(samples, samples + kSamples, int16_t{0x7777});
        ASSERT_EQ(
            HRXReadBlockAin(&ain.board, &ain.device, 0, 0, 0, block.buffer, block.samples, 100),
            HRX_OK);
        EXPECT_EQ(block.buffer->count, block.samples);
        uint32_t wrong = 0, touched = 0;
        for (uint32_t i = 0; i < kSamples; ++i) {
            if (i < block.samples && samples[i] != expected) ++wrong;
            if (i >= block.samples && samples[i] != 0x7777) ++touched;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(touched, 0u);
    }
    for (HRXBUFFER*& b : buffers) HRXRelease(&b);
    HRXReleaseAPacer(&ain.board);
}

TEST_F(SharedBoards, AKilledServiceEndsAPendingAcquisitionAndTheNextOpenReachesItsSuccessor) {
    // A block of 10 s in real time: samples arrive as it runs.
    Opened ain(HRX_BOARD_ADC, HRX_DEVICE_AIN, 0);
    ASSERT_EQ(ain.status, HRX_OK);
    ASSERT_EQ(HRXAcquireAPacer(&ain.board), HRX_OK);
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 2 * 10000), HRX_OK);
    std::atomic<bool> returned{false};
    int32_t status = HRX_OK;
    std::thread acquisition([&] {
        status = HRXReadBlockAin(&ain.board, &ain.device, 0, 0, 0, buffer, 10000, 1000);
        returned = true;
    });
    // Once the request is at the service (the library has cleared the count before it sends),
    // the count grows as the samples arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hrxsim_pending_count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (__atomic_load_n(&buffer->count, __ATOMIC_ACQUIRE) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(__atomic_load_n(&buffer->count, __ATOMIC_ACQUIRE), 0u) << "no samples arrived";
    const pid_t pid = servicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!returned && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(returned) << "the acquisition still waits for a service that is gone";
    acquisition.join();
    // The request failed with the service's end, with what had arrived before it.
    EXPECT_EQ(status, HRXERR_READBLOCK_FAILED);
    EXPECT_EQ(ain.device.lastError, 1167u);                  // ERROR_DEVICE_NOT_CONNECTED
    EXPECT_EQ(ain.device.overlapped.Internal, 0xC000009Du);  // STATUS_DEVICE_NOT_CONNECTED
    EXPECT_GT(buffer->count, 0u);
    EXPECT_LT(buffer->count, 10000u);
    // Later requests on the same handles fail; the next open reaches the next service.
    int16_t sample = 0;
    EXPECT_NE(HRXReadPortAin(&ain.device, 0, 0, 0, &sample), HRX_OK);
    ASSERT_EQ(hrx("sim start").status, 0);
    Opened relays(HRX_BOARD_RLY, HRX_DEVICE_RELAY, 0);
    EXPECT_EQ(relays.status, HRX_OK);
    EXPECT_EQ(HRXWritePort(&relays.device, 0x11), HRX_OK);
    ASSERT_EQ(HRXReleaseBoardId(&relays.board), HRX_OK);
    ASSERT_EQ(HRXClose(&relays.device), HRX_OK);
    const ToolRun read = hrx("read RLY 0 relay A");
    EXPECT_NE(read.output.find("0x11"), std::string::npos) << read.output;
    HRXRelease(&buffer);
    HRXReleaseAPacer(&ain.board);  // the counter's handle is this process's still
}

// A service that goes away (killed, or stopped) under a call that waits for its request fails
// that call: its own failure code, ERROR_DEVICE_NOT_CONNECTED in lastError.
TEST_F(SharedBoards, EveryWaitingCallFailsWhenTheServiceGoesUnderIt) {
    struct Call {
        const char* what;
        uint32_t boardKind;
        uint32_t deviceKind;
        uint16_t port;
        int32_t failure;
    };
    const Call calls[] = {
        {"block", HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, HRXERR_READBLOCK_FAILED},
        {"conversion", HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, HRXERR_READPORT_FAILED},
        {"calibration", HRX_BOARD_ADC, HRX_DEVICE_AIN, 0, HRXERR_AUTOCAL_FAILED},
        {"counter command", HRX_BOARD_PIO, HRX_DEVICE_COUNTER, 1, HRXERR_INITCLOCK_FAILED},
    };
    for (const bool killed : {true, false}) {
        for (const Call& c : calls) {
            const std::string what = std::string(c.what) + (killed ? ", killed" : ", stopped");
            if (hrx("sim status").status != 0) {
                ASSERT_EQ(hrx("sim start").status, 0) << what;
            }
            // The requests wait for time that never comes.
            ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK) << what;
            Opened opened(c.boardKind, c.deviceKind, c.port);
            ASSERT_EQ(opened.status, HRX_OK) << what;
            HRXBUFFER* buffer = nullptr;
            ASSERT_EQ(HRXAllocate(&buffer, 2 * 1000), HRX_OK);
            if (c.deviceKind == HRX_DEVICE_AIN) {
                ASSERT_EQ(HRXAcquireAPacer(&opened.board), HRX_OK);
            }
            ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_COUNTER, HRXSIM_COMPLETE_PENDING, 1000000),
                      HRXSIM_OK);
            int32_t status = HRX_OK;
            std::thread caller([&] {
                int16_t a = 0;
                uint16_t b = 0;
                switch (c.failure) {
                    case HRXERR_READBLOCK_FAILED:
                        status = HRXReadBlockAin(&opened.board, &opened.device, 0, 0, 0, buffer,
                                                 1000, 0);
                        break;
                    case HRXERR_READPORT_FAILED:
                        status = HRXReadPortAin(&opened.device, 0, 0, 0, &a);
                        break;
                    case HRXERR_AUTOCAL_FAILED:
                        status = HRXAutoCalAin(&opened.device, 0, &a, &b);
                        break;
                    default:
                        status = HRXProgramCounter(&opened.device, 6);
                }
            });
            ASSERT_EQ(hrxsim_wait_pending(1, 10'000), HRXSIM_OK) << what;
            if (c.failure == HRXERR_READBLOCK_FAILED) hrxsim_advance_us(230);  // ten samples
            if (killed) {
                const pid_t pid = servicePid();
                ASSERT_GT(pid, 0);
                ASSERT_EQ(kill(pid, SIGKILL), 0);
            } else {
                ASSERT_EQ(hrx("sim stop").status, 0);
            }
            caller.join();
            EXPECT_EQ(status, c.failure) << what;
            EXPECT_EQ(opened.device.lastError, 1167u) << what;  // ERROR_DEVICE_NOT_CONNECTED
            if (c.failure == HRXERR_READBLOCK_FAILED) {
                EXPECT_EQ(buffer->count, 10u) << what;
            }
            HRXRelease(&buffer);
            HRXReleaseAPacer(&opened.board);
            // The service of the next round (or test) is a new one.
            while (servicePid() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

TEST_F(SharedBoards, AKilledClientsOpensAndTransfersAreReleased) {
    // hrx holds the analog inputs for a long acquisition and dies in the middle of it.
    const std::string command = std::string(getenv("HRX_TOOL")) +
                                " acquire ADC 0 -n 100000 -p 1000 --no-progress -o /dev/null";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until its acquisition is under way: the device is the tool's meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (hrxsim_pending_count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(hrxsim_pending_count(), 0) << "the tool's acquisition never started";
    EXPECT_NE(Opened(HRX_BOARD_ADC, HRX_DEVICE_AIN, 0).status, HRX_OK);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The service lets the device go and goes on serving everyone else.
    int32_t status = HRX_OK;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Opened ain(HRX_BOARD_ADC, HRX_DEVICE_AIN, 0);
        status = ain.status;
    } while (status != HRX_OK && std::chrono::steady_clock::now() < limit);
    EXPECT_EQ(status, HRX_OK);
    EXPECT_EQ(hrxsim_pending_count(), 0);
    EXPECT_EQ(hrx("write RLY 0 relay A 0x22").status, 0);
    // The block the tool left gave the converter back: a conversion takes its own time, as on
    // an idle board (on the virtual clock, which starts where real time was).
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    Opened ain(HRX_BOARD_ADC, HRX_DEVICE_AIN, 0);
    ASSERT_EQ(ain.status, HRX_OK);
    const uint64_t before = hrxsim_now_ns();
    int16_t sample = 0;
    EXPECT_EQ(HRXReadPortAin(&ain.device, 0, 0, 0, &sample), HRX_OK);
    EXPECT_EQ(hrxsim_now_ns() - before, 23'000u);  // a conversion at range 0
}

}  // namespace
