// Bad input to the simulated board driver at the request level: every device of every board
// gets every control code (and codes no device knows) with request and reply areas of every
// size and content, and block requests get buffer addresses that are no caller's buffer. Each
// request is answered, or refused with one of the driver's documented errors; none crashes the
// driver, and none writes beyond the reply area it was given.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "hrxsim.h"
#include "platform/win32_api.h"

namespace {

// The default board set, every device it publishes.
const char* const kDevices[] = {
    "PIO0_0000", "PIO0_5400", "PIO0_5401", "PIO0_5402", "PIO0_550A", "PIO0_550B", "PIO0_550C",
    "PIO0_551A", "PIO0_551B", "PIO0_551C", "DIO0_0000", "DIO0_5400", "DIO0_5401", "DIO0_5402",
    "DIO0_IS0A", "DIO0_IS0B", "DIO0_IS0C", "DIO0_550A", "DIO0_550B", "DIO0_550C", "ADC0_0000",
    "ADC0_5400", "ADC0_5401", "ADC0_5402", "ADC0_AI00", "ADC0_AO00", "ADC0_AO01", "ADC0_AO02",
    "ADC0_AO03", "ADC0_550A", "ADC0_550B", "ADC0_550C", "WDT0_0000", "WDT0_WD00", "RLY0_0000",
    "RLY0_5400", "RLY0_5401", "RLY0_5402", "RLY0_RL0A", "RLY0_RL0C",
};

// Every code of the driver interface, then codes that no device serves: the next function
// numbers, another device type, other access and method bits, and the extremes.
const DWORD kCodes[] = {
    IOCTL_HRX_GET_SERIALNO,
    IOCTL_HRX_READ_PORT,
    IOCTL_HRX_WRITE_PORT,
    IOCTL_HRX_INIT_8255_MODES,
    IOCTL_HRX_WRITE_BIT,
    IOCTL_HRX_PROGRAM_COUNTER,
    IOCTL_HRX_DISABLE_INTERRUPT,
    IOCTL_HRX_FIND_BOARD,
    IOCTL_HRX_ADD_PACER_BLOCKIO,
    IOCTL_HRX_ADD_PACER_FUNCTION,
    IOCTL_HRX_ENABLE_INTERRUPT,
    IOCTL_HRX_INIT_ISODIG_MODES,
    IOCTL_HRX_INIT_AOUT_MODES,
    IOCTL_HRX_READ_BLOCK_AIN,
    IOCTL_HRX_AUTOCAL_AIN,
    IOCTL_HRX_READ_WDT,
    IOCTL_HRX_SET_WDT,
    IOCTL_HRX_WATCHDOG,
    IOCTL_HRX_ENUMERATE_BOARDS,
    IOCTL_HRX_INIT_PCI_RELAY,
    0xB1012450u,
    0xB1016450u,
    0x00222404u,
    0xB101E404u,
    0xB1012409u,
    0x00000000u,
    0xFFFFFFFFu,
};

const DWORD kInSizes[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 19, 20, 23, 24, 31, 32, 33, 64};
const DWORD kOutSizes[] = {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15, 16, 64};
const uint8_t kFills[] = {0x00, 0xFF, 0x5A};
constexpr std::size_t kGuard = 16;  // bytes after the reply area that must stay untouched

class DriverBadInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK); }
    void TearDown() override { hrxsim_reset(HRXSIM_SET_DEFAULT); }

    static HANDLE open(const std::string& shortName, bool overlapped = false) {
        const std::string path = "\\\\.\\PCI" + shortName;
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    }
};

TEST_F(DriverBadInput, EveryCodeWithAnySizesAndContentIsAnsweredOrRefusedAsDocumented) {
    std::vector<std::string> failures;
    uint64_t requests = 0;
    for (const char* name : kDevices) {
        HANDLE device = open(name);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << name;
        for (DWORD code : kCodes) {
            for (DWORD inSize : kInSizes) {
                for (DWORD outSize : kOutSizes) {
                    for (uint8_t fill : kFills) {
                        std::vector<uint8_t> in(inSize + 1, fill);
                        std::vector<uint8_t> out(outSize + kGuard, 0xEE);
                        DWORD returned = 0xDEAD;
                        const BOOL ok = DeviceIoControl(device, code, inSize ? in.data() : nullptr,
                                                        inSize, outSize ? out.data() : nullptr,
                                                        outSize, &returned, nullptr);
                        ++requests;
                        const DWORD error = ok ? 0 : GetLastError();
                        char where[160];
                        std::snprintf(where, sizeof where, "%s code %08X in %u out %u fill %02X",
                                      name, code, inSize, outSize, fill);
                        if (!ok && error != ERROR_INVALID_FUNCTION &&
                            error != ERROR_INVALID_PARAMETER &&
                            error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_NOACCESS &&
                            error != ERROR_GENERIC_NOT_MAPPED) {
                            failures.push_back(std::string(where) + ": refused with error " +
                                               std::to_string(error));
                        }
                        if (ok && returned > outSize) {
                            failures.push_back(std::string(where) + ": reports " +
                                               std::to_string(returned) + " reply bytes");
                        }
                        for (std::size_t g = outSize; g < out.size(); ++g) {
                            if (out[g] != 0xEE) {
                                failures.push_back(std::string(where) +
                                                   ": wrote beyond the reply area");
                                break;
                            }
                        }
                    }
                }
            }
        }
        CloseHandle(device);
    }
    std::string shown;
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) shown += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << requests << " requests:\n"
                                  << shown;
    EXPECT_EQ(hrxsim_pending_count(), 0);
}

// A status fault answers at once with the status word in the reply area; a request that has
// no reply area (a bit write) completes with nothing written.
TEST_F(DriverBadInput, StatusFaultsOnRequestsWithoutAReplyAreaCompleteThemEmpty) {
    ASSERT_EQ(hrxsim_inject_fault(HRXSIM_REQ_ANY, nullptr, HRXSIM_FAULT_STATUS, 91, 2), HRXSIM_OK);
    HANDLE port = open("PIO0_550A");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const uint8_t bit[2] = {3, 1};
    DWORD returned = 0xDEAD;
    EXPECT_TRUE(DeviceIoControl(port, IOCTL_HRX_WRITE_BIT, const_cast<uint8_t*>(bit), 2, nullptr, 0,
                                &returned, nullptr));
    EXPECT_EQ(returned, 0u);
    uint8_t reply[4] = {};
    const uint8_t value = 7;
    EXPECT_TRUE(DeviceIoControl(port, IOCTL_HRX_WRITE_PORT, const_cast<uint8_t*>(&value), 1, reply,
                                4, &returned, nullptr));
    EXPECT_EQ(reply[0], 91);
    CloseHandle(port);
}

// Pages with chosen protections, to place buffers on.
class Pages {
public:
    explicit Pages(std::size_t count) : size_(count * pageSize()) {
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~Pages() {
        if (base_ != MAP_FAILED) munmap(base_, size_);
    }
    static std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
    uint8_t* page(std::size_t n) const { return base_ + n * pageSize(); }
    bool protect(std::size_t n, int protection) {
        return mprotect(page(n), pageSize(), protection) == 0;
    }

private:
    std::size_t size_;
    uint8_t* base_;
};

// A block request in acquisition mode 2 (no sample clock needed), channel 0, range code 0, on
// the buffer at `address` for `samples` samples.
std::vector<uint8_t> blockRequest(uintptr_t address, uint32_t samples) {
    std::vector<uint8_t> request(HRX_BLOCK_AIN_REQUEST_SIZE, 0);
    request[0] = 2;
    const uint64_t wide = address;
    for (int i = 0; i < 4; ++i) {
        request[8 + i] = static_cast<uint8_t>(wide >> (8 * i));
        request[12 + i] = static_cast<uint8_t>(samples >> (8 * i));
        if (sizeof(void*) > 4) request[16 + i] = static_cast<uint8_t>(wide >> (32 + 8 * i));
    }
    return request;
}

// A pacer block I/O request: action code 1 (read the port), one pass, the board's information
// word, the two buffers and the byte count.
std::vector<uint8_t> pacerBlockIoRequest(uint32_t info, uintptr_t first, uintptr_t second,
                                         uint32_t byteCount) {
    std::vector<uint8_t> request(HRX_PACER_BLOCKIO_REQUEST_SIZE, 0);
    auto put = [&request](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) request[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 1);
    put(4, 1);
    put(8, info);
    put(12, static_cast<uint32_t>(first));
    put(16, static_cast<uint32_t>(second));
    put(20, byteCount);
    if (sizeof(void*) > 4) {
        put(24, static_cast<uint32_t>(static_cast<uint64_t>(first) >> 32));
        put(28, static_cast<uint32_t>(static_cast<uint64_t>(second) >> 32));
    }
    return request;
}

void writeHeader(uint8_t* buffer, uint32_t size) {
    std::memcpy(buffer, &size, 4);
    std::memset(buffer + 4, 0xCC, 4);  // count: the driver sets it when it takes the buffer
}

TEST_F(DriverBadInput, BlockAndPacerBlockRequestsOnBuffersThatAreNoCallersMemoryAreRefused) {
    const std::size_t page = Pages::pageSize();
    Pages pages(6);
    // Page 0: readable only, with a header that asks for 4 samples. Page 1: no access.
    // Page 2 and 3: a buffer whose header ends page 2 and whose data runs into page 3, which
    // has no access. Page 4: no access either, so that page 5 holds a good buffer at the very
    // end of what can be reached. (An address given back with munmap is no test: the next
    // mapping of the process may take it.)
    writeHeader(pages.page(0), 64);
    ASSERT_TRUE(pages.protect(0, PROT_READ));
    ASSERT_TRUE(pages.protect(1, PROT_NONE));
    uint8_t* straddling = pages.page(3) - 8;
    writeHeader(straddling, 64);
    ASSERT_TRUE(pages.protect(3, PROT_NONE));
    ASSERT_TRUE(pages.protect(4, PROT_NONE));

    const struct {
        const char* what;
        uintptr_t address;
        uint32_t samples;
    } cases[] = {
        {"null", 0, 4},
        {"the lowest page", 0xFFFF, 4},
        {"a read-only page", reinterpret_cast<uintptr_t>(pages.page(0)), 4},
        {"a read-only page, no samples", reinterpret_cast<uintptr_t>(pages.page(0)), 0},
        {"a page without access", reinterpret_cast<uintptr_t>(pages.page(1)), 0},
        {"data running into a page without access", reinterpret_cast<uintptr_t>(straddling), 4},
        {"a header cut off by a page without access",
         reinterpret_cast<uintptr_t>(pages.page(3)) - 4, 0},
        {"all ones", ~uintptr_t{0}, 4},
        {"the end of the address space", ~uintptr_t{0} - 3, 0},
        {"a pattern", static_cast<uintptr_t>(0x5A5A5A5A5A5A5A5Aull), 4},
        {"the kernel's half", static_cast<uintptr_t>(0xFFFF800000000000ull), 4},
    };
    // The same addresses as either buffer of a pacer block I/O request (a read of 4 bytes from
    // an 8-bit port, the second buffer beside a good first one). It is opened for overlapped
    // requests: one taken by mistake would stay pending until the pacer stops.
    HANDLE port = open("PIO0_550A", true);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    uint8_t* goodFirst = pages.page(2);
    writeHeader(goodFirst, 64);
    for (const auto& c : cases) {
        for (int which = 0; which < 2; ++which) {
            const uintptr_t first = which == 0 ? c.address : reinterpret_cast<uintptr_t>(goodFirst);
            const uintptr_t second = which == 0 ? 0 : c.address;
            if (which == 1 && second == 0) continue;  // a null second buffer is none
            std::vector<uint8_t> request =
                pacerBlockIoRequest(hrxsim_default_info(HRXSIM_PIO, 0), first, second, 4);
            uint8_t reply[4] = {};
            OVERLAPPED overlapped{};
            overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            DWORD returned = 0;
            EXPECT_FALSE(DeviceIoControl(port, IOCTL_HRX_ADD_PACER_BLOCKIO, request.data(),
                                         static_cast<DWORD>(request.size()), reply, sizeof reply,
                                         &returned, &overlapped))
                << c.what << (which == 0 ? " as the first buffer" : " as the second buffer");
            EXPECT_EQ(GetLastError(), ERROR_NOACCESS)
                << c.what << (which == 0 ? " as the first buffer" : " as the second buffer");
            CloseHandle(overlapped.hEvent);
        }
    }
    CloseHandle(port);

    HANDLE input = open("ADC0_AI00");
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    for (const auto& c : cases) {
        std::vector<uint8_t> request = blockRequest(c.address, c.samples);
        uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(input, IOCTL_HRX_READ_BLOCK_AIN, request.data(),
                                     static_cast<DWORD>(request.size()), reply, sizeof reply,
                                     &returned, nullptr))
            << c.what;
        EXPECT_EQ(GetLastError(), ERROR_NOACCESS) << c.what;
    }
    // Nothing was written into what could be reached.
    uint32_t count = 0;
    std::memcpy(&count, straddling + 4, 4);
    EXPECT_EQ(count, 0xCCCCCCCCu);

    // A good buffer that ends exactly where the mapping does is taken, and filled.
    uint8_t* good = pages.page(5) + page - 8 - 2 * 4;
    writeHeader(good, 8);
    std::vector<uint8_t> request = blockRequest(reinterpret_cast<uintptr_t>(good), 4);
    uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(input, IOCTL_HRX_READ_BLOCK_AIN, request.data(),
                                static_cast<DWORD>(request.size()), reply, sizeof reply, &returned,
                                nullptr))
        << GetLastError();
    EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24, HRX_OK);
    std::memcpy(&count, good + 4, 4);
    EXPECT_EQ(count, 4u);
    CloseHandle(input);
}

}  // namespace
