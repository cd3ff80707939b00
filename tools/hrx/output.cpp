// Text and JSON reports.
#include "output.h"

#include <cstdio>
#include <ostream>

#include "library.h"
#include "status_descriptions.h"

namespace hrx::tool {

// Collects the report of one command at a time and sends it out as text or as JSON. begin() starts
// a fresh object in current_, line() and failure() add to the report, end() files the object in
// done_, and finish() writes the JSON document once, after the last command. Text reaches the sink
// as it comes, while JSON is held until finish(). Failure messages go to the error stream in both
// modes.
Output::Output(bool json, bool chain, std::ostream& err) : json_(json), chain_(chain), err_(err) {}

void Output::begin(const std::string& command) {
    current_ = Json::object();
    current_["command"] = command;
}

void Output::line(const std::string& text) {
    if (json_) return;
    out_.write(text);
    out_.write("\n");
}

void Output::failure(const CallFailure& failure) {
    err_ << "hrx: " << failure.what() << '\n';
    const char* description = statusDescription(failure.status());
    if (description) err_ << "     " << description << '\n';
    if (!failure.hint().empty()) err_ << "     " << failure.hint() << '\n';
    Json error = {{"call", failure.call()},
                  {"status", failure.status()},
                  {"name", statusName(failure.status())}};
    if (description) error["description"] = description;
    if (failure.osError()) {
        error["os_error"] = failure.osError();
        const std::string name = osErrorName(failure.osError());
        if (!name.empty()) error["os_error_name"] = name;
    }
    if (!failure.hint().empty()) error["hint"] = failure.hint();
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
    // A chain gives an array even when it is empty or holds one object. A single command gives its
    // bare object, and done_[0] is read only once done_ has an entry.
    if (json_ && (chain_ || !done_.empty())) {
        const Json& document = chain_ ? done_ : done_[0];
        // Text is valid UTF-8 when it reaches the report; anything else is replaced rather
        // than ending the program.
        out_.write(document.dump(2, ' ', false, Json::error_handler_t::replace));
        out_.write("\n");
    }
    out_.flush();
}

std::string hex(uint32_t value, int digits) {
    // `digits` is a minimum width: hex(0x1F0, 2) gives 0x1F0, not a cut value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string binary(uint32_t value, int bits) {
    std::string text = "0b";
    // Bits at `bits` and above are dropped. `bits` must not exceed 32, the width of the value
    // being shifted.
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
