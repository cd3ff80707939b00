// What a command reports: lines of text for a person, or one JSON object per command for a
// script (--json), and the failure of a library call in both forms.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace hrx::tool {

// JSON objects keep their members in the order they were written.
using Json = nlohmann::ordered_json;

class CallFailure;

class Output {
public:
    Output(bool json, std::ostream& out, std::ostream& err);

    bool json() const { return json_; }
    std::ostream& err() { return err_; }

    // Starts the report of one command.
    void begin(const std::string& command);
    // A line of the text report (dropped with --json).
    void line(const std::string& text);
    // The JSON object of the command being reported.
    Json& data() { return current_; }
    // Records a failed call: the message on the error stream, and an "error" member.
    void failure(const CallFailure& failure);
    // Records any other failure of the command (a file that cannot be written, say).
    void failure(const std::string& message);
    // Ends the command's report.
    void end();
    // With --json: writes the object of the one command, or an array of the objects of a chain.
    void finish();

private:
    bool json_;
    std::ostream& out_;
    std::ostream& err_;
    Json current_;
    Json done_ = Json::array();
};

// "0x5A" with `digits` hex digits.
std::string hex(uint32_t value, int digits = 2);
// "0b01011010" with `bits` digits.
std::string binary(uint32_t value, int bits);
// Bytes as "5A 00 01".
std::string hexBytes(const uint8_t* bytes, std::size_t size);

}  // namespace hrx::tool
