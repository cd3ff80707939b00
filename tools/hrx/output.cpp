// Text and JSON reports.
#include "output.h"

#include <cstdio>
#include <ostream>

#include "library.h"

namespace hrx::tool {

Output::Output(bool json, std::ostream& out, std::ostream& err)
    : json_(json), out_(out), err_(err) {}

void Output::begin(const std::string& command) {
    current_ = Json::object();
    current_["command"] = command;
}

void Output::line(const std::string& text) {
    if (!json_) out_ << text << '\n';
}

void Output::failure(const CallFailure& failure) {
    err_ << "hrx: " << failure.what() << '\n';
    Json error = {{"call", failure.call()},
                  {"status", failure.status()},
                  {"name", statusName(failure.status())}};
    if (failure.osError()) error["os_error"] = failure.osError();
    current_["error"] = error;
}

void Output::failure(const std::string& message) {
    err_ << "hrx: " << message << '\n';
    current_["error"] = {{"message", message}};
}

void Output::end() {
    if (json_) done_.push_back(current_);
    out_.flush();
}

void Output::finish() {
    if (!json_ || done_.empty()) return;
    const Json& document = done_.size() == 1 ? done_[0] : done_;
    out_ << document.dump(2) << '\n';
    out_.flush();
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string binary(uint32_t value, int bits) {
    std::string text = "0b";
    for (int bit = bits - 1; bit >= 0; --bit) text += ((value >> bit) & 1) ? '1' : '0';
    return text;
}

std::string hexBytes(const uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

}  // namespace hrx::tool
