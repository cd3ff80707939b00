// A board record wired to the scripted driver by hand: its base device, its three counter
// paths and an analog input group published, and helpers that open them the way the library's
// own operations do, so that tests of one operation need no other operation of the library.
// Every handle is closed at the end, the counters' events too, so the fixture's leak check
// holds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "platform/os_calls.h"
#include "support/fixture.h"
#include "support/os_harness.h"
#include "support/scripted_driver.h"

namespace hrx::test {

class BoardRecords : public CoreTest {
protected:
    static constexpr const char* kBase = "\\\\.\\PCIADC0_0000";
    static constexpr const char* kAnalogInputs = "\\\\.\\PCIADC0_AI00";
    static std::string counterName(int n) { return "\\\\.\\PCIADC0_540" + std::to_string(n); }

    void SetUp() override {
        CoreTest::SetUp();
        driver.publish(kBase);
        driver.publish(kAnalogInputs);
        std::strncpy(board.path, kBase, sizeof board.path);
        for (int n = 0; n < 3; ++n) {
            driver.publish(counterName(n));
            std::strncpy(board.counterPath[n], counterName(n).c_str(), sizeof board.counterPath[n]);
        }
        board.serialNo = 0x12345678;
        board.boardInfo = 0xC0DE0043;
        board.boardType = HRX_BOARDTYPE_ADC;
    }

    void TearDown() override {
        hrx::harness::resetHarness();
        closeRecord(analogInputs);
        for (HRXDEVICE& counter : board.counter) closeRecord(counter);
        if (board.hBoard != nullptr) CloseHandle(board.hBoard);
        CoreTest::TearDown();
    }

    // Opens the base device synchronously into hBoard.
    void openBase() {
        board.hBoard =
            CreateFileA(kBase, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(board.hBoard, INVALID_HANDLE_VALUE);
    }
    // Opens counter n into counter[n] with a completion event, as the pacer operations do.
    void openCounter(int n) { openRecord(board.counter[n], counterName(n)); }
    void openPacerClock() {
        openCounter(0);
        openCounter(1);
    }
    void openAnalogInputs() { openRecord(analogInputs, kAnalogInputs); }

    // Requests on one device, in order.
    std::vector<RecordedRequest> requestsOn(const std::string& name) const {
        std::vector<RecordedRequest> on;
        for (const RecordedRequest& request : driver.requests()) {
            if (request.device == name) on.push_back(request);
        }
        return on;
    }

    HRXBOARDID board{};
    HRXDEVICE analogInputs{};

private:
    static void openRecord(HRXDEVICE& record, const std::string& name) {
        record.hDevice = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(record.hDevice, INVALID_HANDLE_VALUE) << name;
        record.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(record.overlapped.hEvent, nullptr);
    }
    static void closeRecord(HRXDEVICE& record) {
        if (record.hDevice != nullptr) CloseHandle(record.hDevice);
        if (record.overlapped.hEvent != nullptr) CloseHandle(record.overlapped.hEvent);
        record.hDevice = nullptr;
        record.overlapped.hEvent = nullptr;
    }
};

// The bytes of an address as a block request carries it: the low half in the documented
// field, and the high half appended on builds with 64-bit pointers.
inline Bytes addressLow(const void* address) {
    return le32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}
inline Bytes addressHigh(const void* address) {
    if (sizeof(void*) <= 4) return {};
    return le32(
        static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 32));
}

}  // namespace hrx::test
