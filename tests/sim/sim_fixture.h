// The fixture of the simulator's request-level tests: a fresh default board set, devices
// opened by their short names, requests issued synchronously or overlapped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "hrxsim.h"
#include "platform/win32_api.h"

namespace hrx::simtest {

using Bytes = std::vector<uint8_t>;

Bytes le16(uint16_t v);
Bytes le32(uint32_t v);
Bytes cat(std::initializer_list<Bytes> parts);
uint32_t word(const Bytes& b, std::size_t offset);
uint16_t half(const Bytes& b, std::size_t offset);

struct Result {
    bool ok;
    DWORD error;  // GetLastError after a FALSE
    Bytes reply;  // the reply area after the call (its full size)
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens "PIO0_550A" and the like; fails the test when it does not open.
    HANDLE open(const std::string& shortName, bool overlapped = false);
    // Opens and returns the OS error, 0 when it opened (and closes it again).
    DWORD openError(const std::string& shortName);
    // A synchronous request.
    Result request(HANDLE device, DWORD code, const Bytes& in, DWORD outSize);
    // Opens, issues one synchronous request, closes.
    Result request(const std::string& shortName, DWORD code, const Bytes& in, DWORD outSize);

    // The 20-byte configuration request on a board's base device; returns the reply word.
    uint32_t configure(const std::string& board, DWORD code, uint32_t unit, int32_t w1, int32_t w2,
                       int32_t w3, int32_t w4);
    // A counter command; returns the reply word.
    uint32_t program(const std::string& counter, uint8_t control, uint16_t count, uint8_t input);

    std::vector<HANDLE> handles_;
};

// An overlapped request whose reply area and OVERLAPPED block live until it is destroyed.
class Overlapped {
public:
    Overlapped(HANDLE device, DWORD code, const Bytes& in, DWORD outSize);
    ~Overlapped();
    bool startedPending() const { return pending_; }
    DWORD startError() const { return startError_; }
    bool done(DWORD milliseconds = 0);  // the event is signalled
    const Bytes& reply() const { return reply_; }
    const OVERLAPPED& block() const { return ov_; }

private:
    OVERLAPPED ov_{};
    Bytes reply_;
    bool pending_ = false;
    DWORD startError_ = 0;
};

}  // namespace hrx::simtest
