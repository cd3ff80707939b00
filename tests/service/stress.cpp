// Sixteen programs on one simulator service for a bounded time, each on boards of its own with
// requests of several kinds: port reads of lines it set (answered at once) and analog
// conversions of a voltage it set (completed later, waited for). Every answer must be the one
// its request asked for, nothing may be lost or doubled (a client stops at the first wrong or
// missing answer), and on a full run (30 s or more) the service's memory must stay flat.
// Usage: hrx_service_stress SECONDS      (the test runs a few seconds; the full run 60)
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "hrxsim.h"

namespace {

constexpr int kClients = 16;  // PIO0 to PIO7 and ADC0 to ADC7, one each
constexpr long kMemoryGrowthKiB = 16 * 1024;
constexpr int kFullRunSeconds = 30;

std::string gHrx;

int run(const std::string& args) {
    return std::system((gHrx + " " + args + " >/dev/null 2>&1").c_str());
}

long rssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

pid_t servicePid() {
    FILE* pipe = popen((gHrx + " sim status").c_str(), "r");
    if (!pipe) return -1;
    char line[512];
    pid_t pid = -1;
    while (std::fgets(line, sizeof line, pipe))
        if (const char* at = std::strstr(line, "pid ")) {
            pid = std::atoi(at + 4);
            break;
        }
    pclose(pipe);
    return pid;
}

// One client: `index` below 8 works on PIOn, else on ADC(n-8). Returns the requests answered,
// or -1 at the first wrong answer.
long client(int index, int seconds) {
    const bool adc = index >= 8;
    const auto number = static_cast<uint8_t>(index % 8);
    HRXBOARDID board{};
    if (HRXGetBoardId(&board, adc ? HRX_BOARD_ADC : HRX_BOARD_PIO, number) != HRX_OK) return -1;
    HRXDEVICE device{};
    HRXInitHandle(&device);
    if (HRXOpen(&device, &board, adc ? HRX_DEVICE_AIN : HRX_DEVICE_8255, 0, 0) != HRX_OK) return -1;
    const std::string name = (adc ? "ADC" : "PIO") + std::to_string(number);
    const std::string port = name + "_550A";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long answered = 0;
    for (uint32_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (adc) {
            const double volts = static_cast<double>(i % 17) - 8.0;
            const int channel = static_cast<int>(i % 16);
            hrxsim_set_signal(name.c_str(), channel, HRXSIM_SIGNAL_CONSTANT, 0, volts, 0);
            int16_t expected = 0, sample = 0;
            hrxsim_channel_sample(name.c_str(), channel, 0, 0, 0, nullptr, &expected);
            if (HRXReadPortAin(&device, static_cast<uint8_t>(channel), 0, 0, &sample) != HRX_OK ||
                sample != expected) {
                std::fprintf(stderr, "%s: conversion %u gave %d, not %d\n", name.c_str(), i, sample,
                             expected);
                return -1;
            }
        } else {
            const auto lines = static_cast<uint8_t>(i * 37 + index);
            hrxsim_set_lines(port.c_str(), lines);
            uint8_t value = 0;
            if (HRXReadPort(&device, &value) != HRX_OK || value != lines) {
                std::fprintf(stderr, "%s: read %u gave 0x%02X, not 0x%02X\n", name.c_str(), i,
                             value, lines);
                return -1;
            }
        }
        answered += 2;
    }
    HRXClose(&device);
    HRXReleaseBoardId(&board);
    return answered;
}

}  // namespace

int main(int argc, char** argv) {
    gHrx = getenv("HRX_TOOL") ? getenv("HRX_TOOL") : "hrx";
    if (argc == 4 && std::strcmp(argv[1], "--client") == 0) {
        const long answered = client(std::atoi(argv[2]), std::atoi(argv[3]));
        std::printf("%ld\n", answered);
        return answered > 0 ? 0 : 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char dir[] = "/tmp/hrxsim-stress.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("HRXSIM_SERVICE", (std::string(dir) + "/service.sock").c_str(), 1);
    std::string boards;
    for (int n = 0; n < 8; ++n)
        boards += "PIO" + std::to_string(n) + ",ADC" + std::to_string(n) + ",";
    boards.pop_back();
    int failed = 0;
    if (run("sim start --boards " + boards) != 0) {
        std::fprintf(stderr, "stress: the service did not start\n");
        failed = 1;
    }
    const pid_t service = failed ? -1 : servicePid();
    std::vector<pid_t> children;
    for (int i = 0; i < kClients && !failed; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string index = std::to_string(i), time = std::to_string(seconds);
            execl(argv[0], argv[0], "--client", index.c_str(), time.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back(child);
    }
    // The service's memory once every client is under way, and at the end.
    sleep(static_cast<unsigned>(seconds >= kFullRunSeconds ? 5 : 1));
    const long early = rssKiB(service);
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    }
    const long late = rssKiB(service);
    std::printf("stress: %d clients for %d s; service memory %ld KiB, then %ld KiB\n", kClients,
                seconds, early, late);
    // A short run is mostly the clients' start: memory is held to the bound on a full run.
    const bool full = seconds >= kFullRunSeconds;
    if (early < 0 || late < 0 || (full && late - early > kMemoryGrowthKiB)) {
        std::fprintf(stderr, "stress: the service's memory grew by %ld KiB\n", late - early);
        failed = 1;
    }
    if (!failed && run("sim status") != 0) failed = 1;  // still serving
    run("sim stop");
    std::system((std::string("rm -rf ") + dir).c_str());
    if (failed) std::fprintf(stderr, "stress: FAILED\n");
    return failed;
}
