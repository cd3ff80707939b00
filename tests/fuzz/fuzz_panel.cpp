// The fuzzer of the front panel's state encoder: requests of clients with arbitrary names (any
// bytes, as a client's HELLO may carry them) reach the trace, and the state the page gets must
// be one line of valid UTF-8 JSON that parses back, with each client named by its escaped name.
// Input: the first byte's low bit chooses whether the rest begins with a board-set text (up to
// the first 0xFE byte); then client names separated by 0xFF bytes, one port read each.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/display_text.h"
#include "hrxioctl.h"
#include "hrxsim.h"
#include "panel/snapshot.h"
#include "platform/win32_api.h"
#include "sim/install.h"
#include "sim/requester.h"

namespace {

constexpr std::size_t kMaxClients = 12;

void require(bool condition) {
    if (!condition) std::abort();
}

// One port read on PIO0 in the name of `client`, for the trace, as a client's request reaches
// the boards in the service: overlapped.
void readPortAs(uint32_t client) {
    HANDLE device = CreateFileA("\\\\.\\PCIPIO0_550A", GENERIC_READ | GENERIC_WRITE, 3, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    uint8_t reply[1] = {};
    DWORD returned = 0;
    hrx::sim::setRequester(client);
    DeviceIoControl(device, IOCTL_HRX_READ_PORT, nullptr, 0, reply, sizeof reply, &returned,
                    &overlapped);
    hrx::sim::setRequester(0);
    CloseHandle(event);
    CloseHandle(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        hrx::sim::installSimulator();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const bool boardSet = data[0] & 1;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t at = 0;

    hrxsim_trace_clear();
    if (boardSet) {
        const std::size_t end = std::min(input.find('\xFE'), input.size());
        hrxsim_set_boards(input.substr(0, end).c_str());
        at = std::min(end + 1, input.size());
    }
    std::vector<std::string> names;
    while (at <= input.size() && names.size() < kMaxClients) {
        const std::size_t end = std::min(input.find('\xFF', at), input.size());
        names.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    hrxsim_trace(1);
    for (std::size_t i = 0; i < names.size(); ++i) readPortAs(static_cast<uint32_t>(i + 1));

    const auto clientOf = [&](uint64_t sequence) -> std::string {
        const uint32_t client = hrx::sim::requesterOf(sequence);
        return client >= 1 && client <= names.size() ? names[client - 1] : std::string();
    };
    const std::string text = hrx::panel::stateText(clientOf);
    // Printable, valid UTF-8 on one line: escaping it again changes nothing.
    require(hrx::displayText(text) == text);
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    require(!state.is_discarded());
    for (const auto& row : state["trace"]["requests"]) {
        const uint32_t client = hrx::sim::requesterOf(row["sequence"].get<uint64_t>());
        if (client >= 1 && client <= names.size())
            require(row["client"] == hrx::displayText(names[client - 1]));
    }
    // The next input starts from the default boards (a board set takes a while to install).
    if (boardSet) hrxsim_reset(HRXSIM_SET_DEFAULT);
    return 0;
}
