// Thread stress on the simulated boards: several threads, each with its own board and device
// records, issue requests that the simulator completes later from its own thread and wait for
// them, all at once. Every completion must arrive exactly once and for its own request: a wait
// that returns before the request completed, or a completion that lands on the next request,
// shows in the values read back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hrxdll32.h"
#include "hrxsim.h"

namespace {

constexpr int kThreads = 6;
constexpr int kIterations = 600;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // HRXWait without a time-out
constexpr uint8_t kUnwritten = 0xFF;  // no write sends it: a read that still shows it got nothing

// Releases every thread at once, so that their requests overlap from the start.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arriveAndWait() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

// Failures of one thread, reported by the main thread.
struct Failures {
    std::vector<std::string> lines;
    void add(const char* what, int iteration, long got, long expected) {
        if (lines.size() >= 10) return;
        char text[200];
        std::snprintf(text, sizeof text, "%s at iteration %d: got %ld, expected %ld", what,
                      iteration, got, expected);
        lines.push_back(text);
    }
};

struct Records {
    HRXBOARDID board;
    HRXDEVICE port[2];
};

class ThreadStress : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hrxsim_reset(HRXSIM_SET_NONE), HRXSIM_OK); }
    void TearDown() override { hrxsim_reset(HRXSIM_SET_DEFAULT); }

    static void runThreads(const std::function<void(int, Failures&)>& body) {
        std::vector<Failures> failures(kThreads);
        StartLine start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arriveAndWait();
                body(t, failures[t]);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            for (const std::string& line : failures[t].lines) {
                ADD_FAILURE() << "thread " << t << ": " << line;
            }
        }
    }
};

// Completes a request that came back pending; 0 once the driver has completed it. A request
// that completed at once needs no wait.
int32_t complete(HRXDEVICE& device, int32_t result) {
    if (result != HRX_IO_PENDING) return result;
    const int32_t polled = HRXWait(&device, 0);  // either outcome is possible: 0 or 94
    if (polled != HRX_OK && polled != HRX_IO_PENDING) return polled;
    return HRXWait(&device, kInfinite);
}

TEST_F(ThreadStress, PendingPortWritesAndReadsOnSeparateBoardsCompleteOnceEach) {
    ASSERT_EQ(hrxsim_set_boards("PIO0,PIO1,PIO2,PIO3,PIO4,PIO5"), HRXSIM_OK);
    ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 2000),
              HRXSIM_OK);
    ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_READ, HRXSIM_COMPLETE_PENDING, 1000),
              HRXSIM_OK);

    runThreads([](int t, Failures& failures) {
        Records r;
        std::memset(&r, 0, sizeof r);
        if (HRXGetBoardId(&r.board, HRX_BOARD_PIO, static_cast<uint8_t>(t)) != HRX_OK) {
            failures.add("HRXGetBoardId", -1, 0, 0);
            return;
        }
        // Ports A and B of 8255 0 as outputs, so that reads give back the latches.
        const int32_t configured = HRXInit8255Modes(&r.board, 0, 0, 1, 1, 3);
        if (configured != HRX_OK) failures.add("HRXInit8255Modes", -1, configured, 0);
        for (uint16_t p = 0; p < 2; ++p) {
            HRXInitHandle(&r.port[p]);
            const int32_t opened = HRXOpen(&r.port[p], &r.board, HRX_DEVICE_8255, 0, p);
            if (opened != HRX_OK) failures.add("HRXOpen", -1, opened, 0);
        }
        char names[2][16];
        std::snprintf(names[0], sizeof names[0], "PIO%d_550A", t);
        std::snprintf(names[1], sizeof names[1], "PIO%d_550B", t);

        for (int i = 0; i < kIterations && failures.lines.empty(); ++i) {
            const uint8_t values[2] = {static_cast<uint8_t>((i * 7 + t) % 0xFF),
                                       static_cast<uint8_t>((i * 13 + 3 * t) % 0xFF)};
            // Both writes outstanding at once on the thread's two records, completed in the
            // other order.
            int32_t written[2];
            for (int p = 0; p < 2; ++p) written[p] = HRXWritePort(&r.port[p], values[p]);
            for (int p = 1; p >= 0; --p) {
                const int32_t done = complete(r.port[p], written[p]);
                if (done != HRX_OK) failures.add("a pending write", i, done, HRX_OK);
                // Completed means latched: the simulator latches at completion.
                HRXSIM_PORT_STATE state;
                hrxsim_get_port(names[p], &state);
                if (state.latch != values[p]) failures.add("the latch", i, state.latch, values[p]);
            }
            uint8_t read[2] = {kUnwritten, kUnwritten};
            int32_t reads[2];
            for (int p = 0; p < 2; ++p) reads[p] = HRXReadPort(&r.port[p], &read[p]);
            for (int p = 0; p < 2; ++p) {
                const int32_t done = complete(r.port[p], reads[p]);
                if (done != HRX_OK) failures.add("a pending read", i, done, HRX_OK);
                if (read[p] != values[p]) failures.add("the value read", i, read[p], values[p]);
            }
        }
        // Every write reached the board once: none lost, none carried out twice.
        for (int p = 0; p < 2; ++p) {
            HRXSIM_PORT_STATE state;
            hrxsim_get_port(names[p], &state);
            if (failures.lines.empty() && state.writes != static_cast<uint32_t>(kIterations)) {
                failures.add("the writes the board saw", kIterations, state.writes, kIterations);
            }
            if (HRXClose(&r.port[p]) != HRX_OK) failures.add("HRXClose", -1, 1, 0);
        }
        if (HRXReleaseBoardId(&r.board) != HRX_OK) failures.add("HRXReleaseBoardId", -1, 1, 0);
    });
    EXPECT_EQ(hrxsim_pending_count(), 0);
}

// Conversions wait for their own completion inside the library; each board's channel carries
// its own voltage, so a sample that belongs to another request or another board shows.
TEST_F(ThreadStress, ConversionsOnSeparateBoardsEachGetTheirOwnSample) {
    ASSERT_EQ(hrxsim_set_boards("ADC0,ADC1,ADC2,ADC3,ADC4,ADC5"), HRXSIM_OK);
    constexpr int kConversions = 200;

    runThreads([](int t, Failures& failures) {
        char board[8];
        std::snprintf(board, sizeof board, "ADC%d", t);
        // Channel c of board t carries a constant voltage of its own.
        int16_t expected[4];
        for (int c = 0; c < 4; ++c) {
            const double volts = 0.5 * t - 1.0 + 0.125 * c;
            hrxsim_set_signal(board, c, HRXSIM_SIGNAL_CONSTANT, 0.0, volts, 0.0);
            hrxsim_channel_sample(board, c, 0, 0, 0, nullptr, &expected[c]);
        }
        HRXBOARDID id;
        std::memset(&id, 0, sizeof id);
        if (HRXGetBoardId(&id, HRX_BOARD_ADC, static_cast<uint8_t>(t)) != HRX_OK) {
            failures.add("HRXGetBoardId", -1, 0, 0);
            return;
        }
        HRXDEVICE input;
        std::memset(&input, 0, sizeof input);
        HRXInitHandle(&input);
        const int32_t opened = HRXOpen(&input, &id, HRX_DEVICE_AIN, 0, 0);
        if (opened != HRX_OK) failures.add("HRXOpen", -1, opened, 0);

        for (int i = 0; i < kConversions && failures.lines.empty(); ++i) {
            const int c = i % 4;
            int16_t sample = -12345;
            const int32_t status = HRXReadPortAin(&input, static_cast<uint8_t>(c), 0, 0, &sample);
            if (status != HRX_OK) failures.add("HRXReadPortAin", i, status, HRX_OK);
            if (sample != expected[c]) failures.add("the sample", i, sample, expected[c]);
        }
        if (HRXClose(&input) != HRX_OK) failures.add("HRXClose", -1, 1, 0);
        if (HRXReleaseBoardId(&id) != HRX_OK) failures.add("HRXReleaseBoardId", -1, 1, 0);
    });
    EXPECT_EQ(hrxsim_pending_count(), 0);
}

}  // namespace
