// "ADDRESS:PORT" as a user names where the front panel listens.
#include "panel/address.h"

#include <algorithm>
#include <cctype>

namespace hrx::panel {

// Splits the text at the brackets, at the last colon, or by whether a text without a colon is all
// digits, then checks the port. It works on copies of the caller's values and stores them only at
// the end, so a part left out keeps its default and a failure changes neither.
bool parseAddress(const std::string& text, std::string* where, int* portNumber, std::string* why) {
    std::string address = *where;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            *why = "an IPv6 address goes in brackets: [::1]:8080";
            return false;
        }
        // For [::1]:8080 close is 4, which gives ::1 here and 8080 below.
        address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                *why = "expected ADDRESS:PORT";
                return false;
            }
            port = text.substr(close + 2);
        }
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) {
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            });
            (digits ? port : address) = text;
        } else {
            if (colon > 0) address = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
    }
    int number = *portNumber;
    if (!port.empty()) {
        // With at most five digits stoi cannot overflow: 99999 converts and then fails the range
        // check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            *why = "the port is a number from 0 to 65535";
            return false;
        }
        number = std::stoi(port);
        if (number > 65535) {
            *why = "the port is a number from 0 to 65535";
            return false;
        }
    }
    // Empty text and [] end here.
    if (address.empty()) {
        *why = "expected ADDRESS:PORT";
        return false;
    }
    *where = address;
    *portNumber = number;
    return true;
}

}  // namespace hrx::panel
