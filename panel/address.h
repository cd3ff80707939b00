// Where the front panel listens, as a user writes it: "ADDRESS:PORT", "ADDRESS", ":PORT" or
// "PORT" ("[::1]:8080" for IPv6). Apart from the panel so that the tool checks it before it
// starts anything.
#pragma once

#include <string>

namespace hrx::panel {

// Sets `address` and `port` from `text`, each left as it is where the text names none; false,
// with `why`, for anything else (a port beyond 65535, an IPv6 address without brackets...).
bool parseAddress(const std::string& text, std::string* address, int* port, std::string* why);

}  // namespace hrx::panel
