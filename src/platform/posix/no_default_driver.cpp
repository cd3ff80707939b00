// The default driver of a binary whose composition names none (the tests of the core and the
// platform, which publish their own drivers): nothing is installed. The composition of a
// shipped library defines installDefaultDriver itself, and then this file is not linked in.
#include "platform/driver.h"

void hrx::driver::installDefaultDriver() {}
