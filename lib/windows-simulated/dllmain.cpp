// The entry routine of the simulated-boards hrxdll32.dll. The simulated boards complete requests
// from a thread of the DLL's own: FreeLibrary ends it, and completes every request still pending
// with ERROR_OPERATION_ABORTED, before the DLL goes; the end of each program thread is noted, so
// that the driver's thread, left last, ends the process with that thread's exit code. At the end
// of the process (reserved not null) the other threads are gone already: nothing is done then.
#include <windows.h>

#include "platform/windows/threads.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_THREAD_DETACH) hrx::windows::programThreadEnds();
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) hrx::windows::unload();
    return TRUE;
}
