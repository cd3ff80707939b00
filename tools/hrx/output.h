// What a command reports: lines of text for a person, or one JSON object per command for a
// script (--json; a chain gives an array of them), the failure of a library call in both forms,
// and the standard output it all goes to, through which every write error is seen.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "sink.h"

namespace hrx::tool {

// JSON objects keep their members in the order they were written.
using Json = nlohmann::ordered_json;

class CallFailure;

class Output {
public:
    // `chain`: the command line holds more than one command; with --json the report is an
    // array then, however many of them ran.
    Output(bool json, bool chain, std::ostream& err);

    bool json() const { return json_; }
    std::ostream& err() { return err_; }
    // Standard output, for data that streams (CSV rows) as well as the report.
    Sink& out() { return out_; }

    // Starts the report of one command.
    void begin(const std::string& command);
    // A line of the text report (dropped with --json).
    void line(const std::string& text);
    // The JSON object of the command being reported.
    Json& data() { return current_; }
    // Records a failed call: the message, what the status means and the way forward on the
    // error stream, and an "error" member.
    void failure(const CallFailure& failure);
    // Records any other failure of the command (a file that cannot be written, say).
    void failure(const std::string& message);
    // Ends the command's report and writes out what it printed. Throws WriteError.
    void end();
    // With --json: writes the object of the one command, or the array of a chain. Throws
    // WriteError.
    void finish();

private:
    bool json_;
    bool chain_;
    Sink out_;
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
