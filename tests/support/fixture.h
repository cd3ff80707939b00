// The fixture of the core's tests: clean platform controls, a scripted driver, helpers that
// identify a board and open one of its devices, and a check that a test closes what it opens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/reply_store.h"
#include "contract/device_names.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "support/os_harness.h"
#include "support/scripted_driver.h"

namespace hrx::test {

// The first `size` bytes of the reply area that the library keeps for the record: where the
// replies it owns land, at once or late.
inline Bytes replyAreaBytes(const HRXDEVICE& device, std::size_t size) {
    const uint8_t* area = hrx::replyAreaOf(device);
    return area ? Bytes(area, area + size) : Bytes();
}

// The record's bytes that a completion leaves alone: all but the OVERLAPPED block's Internal
// and InternalHigh, which the OS writes when a request completes.
inline Bytes untouchedByCompletion(const HRXDEVICE& device) {
    HRXDEVICE copy;
    std::memcpy(&copy, &device, sizeof copy);
    copy.overlapped.Internal = 0;
    copy.overlapped.InternalHigh = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
    return Bytes(bytes, bytes + sizeof copy);
}

class CoreTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSerialNo = 0x00C0FFEE;
    static constexpr uint32_t kBoardInfo = 0x00000A5A;

    void SetUp() override {
        hrx::harness::resetHarness();
        handlesAtStart_ = hrx::harness::liveHandles();
    }

    void TearDown() override {
        if (checkHandles_) {
            EXPECT_EQ(hrx::harness::liveHandles(), handlesAtStart_)
                << "the test left handles open (call allowOpenHandles() if it means to)";
        }
        hrx::harness::resetHarness();
    }

    // For a test that leaves handles open on purpose.
    void allowOpenHandles() { checkHandles_ = false; }

    // The three-letter code of a board kind (HRX_BOARD_PIO ...), or "" for an unknown one.
    static std::string boardCode(uint32_t boardKind) {
        const hrx::contract::BoardKindName* kind = hrx::contract::findBoardKind(boardKind);
        return kind != nullptr ? kind->code : "";
    }

    // The name HRXOpen builds for a device of `board`: its base path with positions 12 to 15
    // replaced by the kind's code, the device number and the port character.
    static std::string deviceName(const HRXBOARDID& board, uint32_t deviceKind, uint16_t number,
                                  uint16_t portCode) {
        namespace contract = hrx::contract;
        std::string name(board.path, strnlen(board.path, sizeof board.path));
        if (name.size() < contract::kPathLength || deviceKind >= contract::kDeviceKindCount) {
            return name;
        }
        const contract::DeviceKindName& kind = contract::kDeviceKinds[deviceKind];
        const char port = contract::portCharacter(kind, portCode);
        name[contract::kDeviceKindAt] = kind.code[0];
        name[contract::kDeviceKindAt + 1] = kind.code[1];
        name[contract::kDeviceNumberAt] = static_cast<char>('0' + number);
        name[contract::kChannelAt] = port != 0 ? port : '?';
        return name;
    }

    // Identifies board `number` of `boardKind` into `board` (zero-filled first): publishes the
    // board's names when needed, scripts the serial-number reply and asserts HRXGetBoardId
    // succeeds.
    void identify(HRXBOARDID& board, uint32_t boardKind, uint8_t number,
                  uint32_t serialNo = kSerialNo, uint32_t boardInfo = kBoardInfo) {
        const std::string code = boardCode(boardKind);
        ASSERT_FALSE(code.empty()) << "unknown board kind " << boardKind;
        driver.publishBoard(code, number);
        driver.script(IOCTL_HRX_GET_SERIALNO,
                      Reply::now(concat({le32(serialNo), le32(boardInfo)})));
        std::memset(&board, 0, sizeof board);
        ASSERT_EQ(HRXGetBoardId(&board, boardKind, number), HRX_OK);
    }

    // Publishes the device's name and opens it into `device` (HRXInitHandle, then HRXOpen, which
    // must succeed).
    void openDevice(HRXDEVICE& device, HRXBOARDID& board, uint32_t deviceKind, uint16_t number,
                    uint16_t portCode) {
        driver.publish(deviceName(board, deviceKind, number, portCode));
        std::memset(&device, 0, sizeof device);
        ASSERT_EQ(HRXInitHandle(&device), HRX_OK);
        ASSERT_EQ(HRXOpen(&device, &board, deviceKind, number, portCode), HRX_OK);
    }

    ScriptedDriver driver;

private:
    std::size_t handlesAtStart_ = 0;
    bool checkHandles_ = true;
};

}  // namespace hrx::test
