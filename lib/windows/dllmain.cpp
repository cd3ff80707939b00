// The entry routine of hrxdll32.dll. The library has no per-process or per-thread state to set up
// or tear down, so it acknowledges every notification and does nothing else.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
