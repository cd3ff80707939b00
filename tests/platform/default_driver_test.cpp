// The default driver: installed once, by the first open, when nothing was ever published. A
// binary of its own, since any publication in the process disarms the installer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/posix/driver.h"
#include "platform/win32_api.h"

namespace {

class DefaultDriver : public hrx::posix::Driver {
public:
    hrx::posix::Answer control(const hrx::posix::Request&) override {
        return hrx::posix::Answer::done(0);
    }
};

DefaultDriver gDefault;
std::atomic<int> gInstalls{0};

void installDefault() {
    ++gInstalls;
    hrx::posix::publishDevice("\\\\.\\PCISIM0_0000", &gDefault, nullptr);
}

TEST(DefaultDriverInstaller, RunsOnceBeforeTheFirstLookup) {
    hrx::posix::setDefaultDriverInstaller(&installDefault);
    std::vector<std::thread> openers;
    std::atomic<int> opened{0};
    for (int i = 0; i < 4; ++i) {
        openers.emplace_back([&] {
            HANDLE device = CreateFileA("\\\\.\\PCISIM0_0000", GENERIC_READ | GENERIC_WRITE, 3,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            if (device != INVALID_HANDLE_VALUE) {
                ++opened;
                CloseHandle(device);
            }
        });
    }
    for (std::thread& t : openers) t.join();
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(gInstalls, 1);
    CreateFileA("\\\\.\\PCISIM0_0001", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(gInstalls, 1);
}

}  // namespace
