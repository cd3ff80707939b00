// What the entry routine of a DLL with a driver inside tells the platform of its threads
// (platform/windows/threads.cpp).
#pragma once

namespace hrx::windows {

// DLL_THREAD_DETACH: a thread of the program ends (its exit code is the process's if a driver
// thread ends last).
void programThreadEnds();
// DLL_PROCESS_DETACH by FreeLibrary: ends every driver thread, and then completes every request
// still pending with ERROR_OPERATION_ABORTED. Nothing of the DLL runs afterwards.
void unload();

}  // namespace hrx::windows
