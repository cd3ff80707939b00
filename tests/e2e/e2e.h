// Helpers of the end-to-end tests: a fresh default board set for each test, and boards and
// devices that close themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "hrxdll32.h"
#include "hrxsim.h"

namespace e2e {

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK); }
    void TearDown() override { hrxsim_reset(HRXSIM_SET_DEFAULT); }
};

// An identified board, released at the end of the scope.
struct Board {
    HRXBOARDID id;
    int32_t status;
    Board(uint32_t kind, uint8_t number) {
        std::memset(&id, 0, sizeof id);
        status = HRXGetBoardId(&id, kind, number);
    }
    ~Board() {
        if (id.hBoard) HRXReleaseBoardId(&id);
    }
};

// An opened device record, closed at the end of the scope.
struct Device {
    HRXDEVICE d;
    int32_t status;
    Device(Board& board, uint32_t kind, uint16_t number, uint16_t port) {
        std::memset(&d, 0, sizeof d);
        HRXInitHandle(&d);
        status = HRXOpen(&d, &board.id, kind, number, port);
    }
    ~Device() { HRXClose(&d); }
    uint32_t lastError() {
        uint32_t e = 0;
        HRXGetLastError(&d, &e);
        return e;
    }
};

}  // namespace e2e
