// Threads against processes on independent boards: 1, 2, 4 and 8 threads of one process, each
// on a board of its own, and 8 processes, each on a board of its own embedded boards, making
// the same requests in one run. Every worker opens its board and device, warms up and waits;
// all are released together and each times only its own loop of requests; the figure of a
// group is all its requests over the time from the first worker's start to the last one's
// end. The groups take turns within each repetition, so that a noisy moment of the machine
// hits them alike; the ratios are taken within a repetition.
//
//   hrx_scaling_bench [--repetitions N] [--kind port_read|conversion] [--out FILE.json] [--smoke]
//
// Prints one line per group and the ratios (median and range over the repetitions), and
// writes them as JSON for bench/table.py. A worker process is the same program run as
// `hrx_scaling_bench --worker KIND INDEX BOARDS CALLS`.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hrxdll32.h"
#include "hrxsim.h"

namespace {

constexpr int kMaxWorkers = 8;

struct Kind {
    const char* name;   // "port_read", "conversion"
    const char* board;  // board kind in a board set: "PIO", "ADC"
    uint32_t boardKind;
    uint32_t deviceKind;
    long calls;  // per worker and group run
};

const Kind kKinds[] = {
    {"port_read", "PIO", HRX_BOARD_PIO, HRX_DEVICE_8255, 2'000'000},
    {"conversion", "ADC", HRX_BOARD_ADC, HRX_DEVICE_AIN, 1'000},
};

uint64_t nowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

std::string boardSet(const Kind& kind, int boards) {
    std::string text;
    for (int i = 0; i < boards; ++i)
        text += (i ? "," : "") + std::string(kind.board) + std::to_string(i);
    return text;
}

// What one worker measured: its loop's start and end (steady clock, shared by the processes).
struct Span {
    uint64_t start = 0;
    uint64_t end = 0;
    bool ok = false;
};

// One worker's board and device, a cache line or more of its own: the library writes the
// device record's OVERLAPPED block on every request, and records of different threads that
// shared a line would make every request of one wait for the other's.
struct alignas(64) Worker {
    HRXBOARDID board{};
    HRXDEVICE device{};
    bool open = false;
};

bool openWorker(Worker& w, const Kind& kind, int index) {
    if (HRXGetBoardId(&w.board, kind.boardKind, static_cast<uint8_t>(index)) != HRX_OK)
        return false;
    HRXInitHandle(&w.device);
    if (HRXOpen(&w.device, &w.board, kind.deviceKind, 0, 0) != HRX_OK) {
        HRXReleaseBoardId(&w.board);
        return false;
    }
    w.open = true;
    return true;
}

void closeWorker(Worker& w) {
    if (!w.open) return;
    HRXClose(&w.device);
    HRXReleaseBoardId(&w.board);
    w.open = false;
}

bool request(const Kind& kind, HRXDEVICE* device) {
    if (kind.boardKind == HRX_BOARD_PIO) {
        uint8_t value = 0;
        return HRXReadPort(device, &value) == HRX_OK;
    }
    int16_t sample = 0;
    return HRXReadPortAin(device, 0, 0, 0, &sample) == HRX_OK;
}

// The worker's part once it is open: a short warm-up, one byte to `ready`, then a byte from
// `go`, then the timed loop.
Span work(const Kind& kind, Worker& w, long calls, int ready, int go) {
    Span span;
    bool warm = true;
    for (long k = 0; warm && k < std::max(1L, calls / 100); ++k) warm = request(kind, &w.device);
    char byte = 'r';
    if (write(ready, &byte, 1) != 1) return span;
    if (read(go, &byte, 1) != 1 || !warm) return span;
    span.start = nowNs();
    for (long k = 0; k < calls; ++k) {
        if (!request(kind, &w.device)) return span;
    }
    span.end = nowNs();
    span.ok = true;
    return span;
}

// Releases `workers` that each wrote a byte to the ready pipe: reads their bytes, then writes
// one go byte for each.
bool release(int workers, int ready, int go) {
    for (int i = 0; i < workers; ++i) {
        char byte = 0;
        if (read(ready, &byte, 1) != 1) return false;
    }
    const std::string bytes(static_cast<std::size_t>(workers), 'g');
    return write(go, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

struct Pipes {
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};
    bool make() { return pipe(ready) == 0 && pipe(go) == 0; }
    ~Pipes() {
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            if (fd >= 0) close(fd);
    }
};

// The requests per second of `spans` together; 0 when one failed.
double groupRate(const std::vector<Span>& spans, long calls) {
    uint64_t first = UINT64_MAX;
    uint64_t last = 0;
    for (const Span& s : spans) {
        if (!s.ok) return 0;
        first = std::min(first, s.start);
        last = std::max(last, s.end);
    }
    return last > first ? static_cast<double>(calls) * static_cast<double>(spans.size()) * 1e9 /
                              static_cast<double>(last - first)
                        : 0;
}

double runThreads(const Kind& kind, int threads, long calls) {
    if (hrxsim_set_boards(boardSet(kind, threads).c_str()) != HRXSIM_OK) return 0;
    Pipes pipes;
    if (!pipes.make()) return 0;
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::vector<Span> spans(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            Worker& w = workers[static_cast<std::size_t>(i)];
            if (openWorker(w, kind, i)) {
                spans[static_cast<std::size_t>(i)] =
                    work(kind, w, calls, pipes.ready[1], pipes.go[0]);
            } else {
                char byte = 'f';
                (void)!write(pipes.ready[1], &byte, 1);
            }
        });
    }
    const bool released = release(threads, pipes.ready[0], pipes.go[1]);
    if (!released) close(pipes.go[1]), pipes.go[1] = -1;  // lets every waiting thread go
    for (auto& t : pool) t.join();
    for (Worker& w : workers) closeWorker(w);
    return released ? groupRate(spans, calls) : 0;
}

const char* gSelf = nullptr;

double runProcesses(const Kind& kind, int processes, long calls) {
    Pipes pipes;
    if (!pipes.make()) return 0;
    struct Child {
        pid_t pid;
        int result;
    };
    std::vector<Child> children;
    const std::string boards = std::to_string(processes);
    const std::string count = std::to_string(calls);
    for (int i = 0; i < processes; ++i) {
        int result[2];
        if (pipe(result) != 0) break;
        const std::string index = std::to_string(i);
        const pid_t pid = fork();
        if (pid == 0) {
            // Out of the way first, so that no dup2 below closes another's source.
            const int fds[3] = {fcntl(pipes.ready[1], F_DUPFD, 100),
                                fcntl(pipes.go[0], F_DUPFD, 100), fcntl(result[1], F_DUPFD, 100)};
            for (int n = 0; n < 3; ++n) dup2(fds[n], 3 + n);
            for (int fd = 6; fd < 1024; ++fd) close(fd);
            execl(gSelf, gSelf, "--worker", kind.name, index.c_str(), boards.c_str(), count.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(result[1]);
        if (pid < 0) {
            close(result[0]);
            break;
        }
        children.push_back({pid, result[0]});
    }
    close(pipes.ready[1]);
    pipes.ready[1] = -1;
    close(pipes.go[0]);
    pipes.go[0] = -1;
    const bool released = static_cast<int>(children.size()) == processes &&
                          release(processes, pipes.ready[0], pipes.go[1]);
    close(pipes.go[1]);
    pipes.go[1] = -1;
    std::vector<Span> spans;
    for (const Child& c : children) {
        Span s;
        if (read(c.result, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s.ok = false;
        close(c.result);
        int status = 0;
        waitpid(c.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.ok = false;
        spans.push_back(s);
    }
    return released ? groupRate(spans, calls) : 0;
}

// A worker process: fds 3 (ready), 4 (go) and 5 (its span) from the parent.
int workerMain(char** argv) {
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (std::strcmp(k.name, argv[0]) == 0) kind = &k;
    if (!kind) return 2;
    const int index = std::atoi(argv[1]);
    const int boards = std::atoi(argv[2]);
    const long calls = std::atol(argv[3]);
    Span span;
    Worker w;
    if (hrxsim_set_boards(boardSet(*kind, boards).c_str()) == HRXSIM_OK &&
        openWorker(w, *kind, index)) {
        span = work(*kind, w, calls, 3, 4);
    } else {
        char byte = 'f';
        (void)!write(3, &byte, 1);
    }
    closeWorker(w);
    if (write(5, &span, sizeof span) != static_cast<ssize_t>(sizeof span)) return 1;
    return span.ok ? 0 : 1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Group {
    const char* name;  // "threads/8", "processes/8"
    int workers;
    bool processes;
};

const Group kGroups[] = {{"threads/1", 1, false},
                         {"threads/2", 2, false},
                         {"threads/4", 4, false},
                         {"threads/8", 8, false},
                         {"processes/8", 8, true}};

}  // namespace

int main(int argc, char** argv) {
    gSelf = "/proc/self/exe";
    // Every worker on boards embedded in its own process, never a service that may run.
    setenv("HRXSIM_SERVICE", "none", 1);
    if (argc == 6 && std::strcmp(argv[1], "--worker") == 0) return workerMain(argv + 2);
    int repetitions = 9;
    const char* out = nullptr;
    bool smoke = false;
    const char* only = nullptr;  // one kind of request alone
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--repetitions N] [--kind port_read|conversion] [--out "
                         "FILE.json] [--smoke]\n",
                         argv[0]);
            return 2;
        }
    }
    if (smoke) repetitions = 1;
    std::mt19937 shuffle(12345);
    FILE* json = out ? std::fopen(out, "w") : nullptr;
    if (out && !json) {
        std::fprintf(stderr, "%s: %s\n", out, std::strerror(errno));
        return 1;
    }
    if (json) std::fprintf(json, "{\"repetitions\": %d, \"kinds\": {", repetitions);
    bool failed = false;
    bool wrote = false;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const Kind& kind = kKinds[k];
        if (only && std::strcmp(only, kind.name) != 0) continue;
        const long calls = smoke ? 10 : kind.calls;
        constexpr std::size_t kGroupCount = std::size(kGroups);
        std::vector<double> rates[kGroupCount];
        std::vector<double> vsProcesses;  // 8 threads / 8 processes, per repetition
        std::vector<double> vsOne;        // 8 threads / 1 thread, per repetition
        for (int r = 0; r < repetitions; ++r) {
            std::size_t order[kGroupCount];
            for (std::size_t g = 0; g < kGroupCount; ++g) order[g] = g;
            std::shuffle(order, order + kGroupCount, shuffle);
            double rate[kGroupCount] = {};
            for (std::size_t g : order) {
                const Group& group = kGroups[g];
                rate[g] = group.processes ? runProcesses(kind, group.workers, calls)
                                          : runThreads(kind, group.workers, calls);
                if (rate[g] == 0) failed = true;
                rates[g].push_back(rate[g]);
            }
            if (rate[4] > 0) vsProcesses.push_back(rate[3] / rate[4]);
            if (rate[0] > 0) vsOne.push_back(rate[3] / rate[0]);
        }
        hrxsim_set_boards("default");
        std::printf("%s (%ld requests per worker):\n", kind.name, calls);
        for (std::size_t g = 0; g < kGroupCount; ++g)
            std::printf("  %-12s median %10.0f requests/s (%.0f to %.0f)\n", kGroups[g].name,
                        median(rates[g]), *std::min_element(rates[g].begin(), rates[g].end()),
                        *std::max_element(rates[g].begin(), rates[g].end()));
        auto range = [](const std::vector<double>& v, double* lo, double* hi) {
            *lo = v.empty() ? 0 : *std::min_element(v.begin(), v.end());
            *hi = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
        };
        double plo, phi, olo, ohi;
        range(vsProcesses, &plo, &phi);
        range(vsOne, &olo, &ohi);
        std::printf("  8 threads / 8 processes: %.3f (%.3f to %.3f)\n", median(vsProcesses), plo,
                    phi);
        std::printf("  8 threads / 1 thread:    %.3f (%.3f to %.3f)\n", median(vsOne), olo, ohi);
        if (json) {
            std::fprintf(json, "%s\"%s\": {\"calls\": %ld", wrote ? ", " : "", kind.name, calls);
            wrote = true;
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                std::fprintf(json, ", \"%s\": [", kGroups[g].name);
                for (std::size_t i = 0; i < rates[g].size(); ++i)
                    std::fprintf(json, "%s%.1f", i ? ", " : "", rates[g][i]);
                std::fprintf(json, "]");
            }
            std::fprintf(json, ", \"threads_over_processes\": [");
            for (std::size_t i = 0; i < vsProcesses.size(); ++i)
                std::fprintf(json, "%s%.4f", i ? ", " : "", vsProcesses[i]);
            std::fprintf(json, "]}");
        }
    }
    if (json) {
        std::fprintf(json, "}}\n");
        std::fclose(json);
    }
    return failed ? 1 : 0;
}
