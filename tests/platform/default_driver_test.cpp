// The default driver: installed once, by the first open, when nothing was ever published. A
// binary of its own, which names its default driver as a composition does: by defining
// installDefaultDriver. Any publication in the process disarms the installer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/driver.h"
#include "platform/win32_api.h"

namespace {

class DefaultDriver : public hrx::driver::Driver {
public:
    hrx::driver::Answer control(const hrx::driver::Request&) override {
        return hrx::driver::Answer::done(0);
    }
};

DefaultDriver gDefault;
std::atomic<int> gInstalls{0};

}  // namespace

void hrx::driver::installDefaultDriver() {
    ++gInstalls;
    hrx::driver::publishDevice("\\\\.\\PCISIM0_0000", &gDefault, nullptr);
}

namespace {

TEST(DefaultDriverInstaller, RunsOnceBeforeTheFirstLookup) {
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
