// What each status code means, in one sentence: the table beside the status list of
// hrxdll32.h, keyed by the code.
#pragma once

#include <cstdint>
#include <vector>

namespace hrx::tool {

// The sentence for `code`; null for a code the status list does not have.
const char* statusDescription(int32_t code);
// Every code with a sentence, in increasing order: the named codes and 130, the relay
// configuration's failure code.
std::vector<int32_t> describedCodes();

}  // namespace hrx::tool
