/* Stand-in devices for the tests under Wine. Wine resolves a device name "\\.\NAME" through the
 * entry NAME (in lower case) of its prefix's dosdevices folder, so an empty file there is a
 * device that opens like a board's device, with no driver behind it: every control request on it
 * is refused by the OS. The folder is given to the test program as --dosdevices=FOLDER (a
 * Windows path, e.g. Z:/build/wineprefix/dosdevices); without it the tests that need stand-ins
 * are skipped. */
#ifndef HRX_TESTS_WINDOWS_STAND_IN_H
#define HRX_TESTS_WINDOWS_STAND_IN_H

#include <windows.h>

/* Takes --dosdevices=FOLDER from the command line. */
void standInsConfigure(int argc, char** argv);

/* Whether stand-ins can be made; when not, the calling test is marked skipped. */
int standInsAvailable(void);

/* Makes (and removes) the stand-in for a device name such as "PCIPIO1_550A". */
int standInAdd(const char* name);
void standInRemove(const char* name);

/* "\\.\NAME" for a device name. */
const char* standInPath(const char* name);

/* Whether the device is held open by someone: the library opens every device with share mode
 * 0, so a second open fails with ERROR_SHARING_VIOLATION while it holds it. */
int standInIsHeld(const char* name);

/* The OS error with which a stand-in refuses a control request. */
DWORD standInRefusal(void);

#endif
