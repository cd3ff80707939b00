// The simulated boards through the simulator service: an immediate request (HRXReadPort) beside
// a Unix-socket ping-pong of the frames' sizes (between threads, and between processes), and block
// acquisition in virtual time, whose samples reach the caller's buffer through shared memory. The
// program starts a service of its own (hrx sim start, at a socket in a fresh folder) before the
// library's first open, and stops it at the end.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "bench.h"

namespace {

class Service {
public:
    Service() {
        char dir[] = "/tmp/hrxsim-bench.XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        setenv("HRXSIM_SERVICE", (dir_ + "/service.sock").c_str(), 1);
        running_ = std::system((std::string(HRX_TOOL_PATH) + " sim start >/dev/null").c_str()) == 0;
    }
    ~Service() {
        if (running_) std::system((std::string(HRX_TOOL_PATH) + " sim stop >/dev/null").c_str());
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }
    bool ready(benchmark::State& state) {
        char socket[512] = "";
        if (running_ && hrxsim_service(socket, sizeof socket) == 1) return true;
        state.SkipWithError("no simulator service");
        return false;
    }

private:
    std::string dir_;
    bool running_ = false;
};

Service& service() {
    static Service s;
    return s;
}

// ---- Floor -----------------------------------------------------------------------------------

// What a read of a port puts on the socket: CONTROL (12-byte header, 25 bytes of fields, no
// request bytes) and its ANSWER (header, 12 bytes of fields, 1 reply byte).
constexpr std::size_t kRequestBytes = 12 + 25;
constexpr std::size_t kAnswerBytes = 12 + 13;

void readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The service's side: each request read whole, its answer written.
void answerUntilQuit(int fd) {
    char request[kRequestBytes];
    const char answer[kAnswerBytes] = {};
    for (;;) {
        readAll(fd, request, sizeof request);
        if (request[0] == 'q') return;
        if (write(fd, answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) return;
    }
}

// The client's side: a request and its answer per iteration, then the request to quit.
void askUntilDone(benchmark::State& state, int fd) {
    char request[kRequestBytes] = {};
    char answer[kAnswerBytes];
    for (auto _ : state) {
        if (write(fd, request, sizeof request) != static_cast<ssize_t>(sizeof request)) break;
        readAll(fd, answer, sizeof answer);
    }
    request[0] = 'q';
    if (write(fd, request, sizeof request) < 0) state.SkipWithError("write");
}

// Between two threads, and between two processes (as the service and its client are).
void FloorUnixSocketPingPong(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread partner(answerUntilQuit, fds[1]);
    askUntilDone(state, fds[0]);
    partner.join();
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(FloorUnixSocketPingPong)->UseRealTime();

void FloorUnixSocketPingPongProcess(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t partner = fork();
    if (partner == 0) {
        answerUntilQuit(fds[1]);
        _exit(0);
    }
    askUntilDone(state, fds[0]);
    if (partner > 0) waitpid(partner, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(FloorUnixSocketPingPongProcess)->UseRealTime();

// ---- Through the service ---------------------------------------------------------------------

void ServiceReadPort(benchmark::State& state) {
    if (!service().ready(state)) return;
    bench::FreshSimulator simulator;
    bench::Board pio(HRX_BOARD_PIO, 0);
    bench::Device port(pio, HRX_DEVICE_8255, 0, 0);
    if (port.status != HRX_OK) {
        state.SkipWithError("HRXOpen failed");
        return;
    }
    uint8_t value = 0;
    for (auto _ : state) {
        if (HRXReadPort(&port.d, &value) != HRX_OK) {
            state.SkipWithError("HRXReadPort failed");
            break;
        }
    }
}
BENCHMARK(ServiceReadPort)->UseRealTime();

// Paced blocks of a sine at the fastest period, in virtual time: the wait of HRXReadBlockAin
// runs the service's clock to the block's end.
void ServiceReadBlockAin(benchmark::State& state) {
    if (!service().ready(state)) return;
    constexpr uint32_t kSamples = 1u << 22;
    bench::FreshSimulator simulator;
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO);
    bench::PacedAdc paced(kSamples);
    if (!paced.ready(state)) return;
    for (auto _ : state) {
        if (HRXReadBlockAin(&paced.adc.id, &paced.ain.d, 0, 0, 0, paced.buffer, kSamples, 23) !=
                HRX_OK ||
            paced.buffer->count != kSamples) {
            state.SkipWithError("HRXReadBlockAin failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetBytesProcessed(state.iterations() * kSamples * sizeof(int16_t));
}
BENCHMARK(ServiceReadBlockAin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
