/* Stand-in devices: empty files in Wine's dosdevices folder. */
#include "stand_in.h"

#include <stdio.h>
#include <string.h>

#include "harness.h"

/* Creates, probes and deletes the files that play the part of devices. standInsConfigure must
   store the folder first, since entryPath builds each file's path from it, while standInPath
   builds the device name that opens the same entry. Both return a static buffer that their next
   call overwrites, so a result must be used before the next name is built. */
static char folder[MAX_PATH];

void standInsConfigure(int argc, char** argv) {
    static const char option[] = "--dosdevices=";
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], option, sizeof option - 1) == 0) {
            /* If the option is given more than once, the last one counts. */
            snprintf(folder, sizeof folder, "%s", argv[i] + sizeof option - 1);
        }
    }
}

int standInsAvailable(void) {
    if (folder[0] != '\0') return 1;
    hrxSkip("no stand-in devices: run with --dosdevices=<Wine prefix>/dosdevices");
    return 0;
}

static const char* entryPath(const char* name) {
    static char path[MAX_PATH + 32];
    int n = snprintf(path, sizeof path, "%s/", folder);
    /* Stops one short of the buffer's end to leave room for the terminator. "PCIPIO1_550A" becomes
       "pcipio1_550a"; the folder part keeps its case. */
    for (const char* c = name; *c != '\0' && n < (int)sizeof path - 1; ++c) {
        path[n++] = (char)(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    path[n] = '\0';
    return path;
}

int standInAdd(const char* name) {
    /* CREATE_ALWAYS also accepts an entry left over from an earlier run and empties it. */
    HANDLE file = CreateFileA(entryPath(name), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("  cannot make the stand-in %s (error %lu)\n", entryPath(name),
               (unsigned long)GetLastError());
        return 0;
    }
    CloseHandle(file);
    return 1;
}

void standInRemove(const char* name) {
    DeleteFileA(entryPath(name));
}

const char* standInPath(const char* name) {
    static char path[40];
    snprintf(path, sizeof path, "\\\\.\\%s", name);
    return path;
}

int standInIsHeld(const char* name) {
    HANDLE device = CreateFileA(standInPath(name), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                OPEN_EXISTING, 0, NULL);
    if (device != INVALID_HANDLE_VALUE) {
        CloseHandle(device);
        return 0;
    }
    /* Other failures, such as a missing entry, count as not held. */
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

DWORD standInRefusal(void) {
    static const char name[] = "PCIXXX9_0000";
    DWORD error = 0;
    if (!standInAdd(name)) return 0;
    HANDLE device = CreateFileA(standInPath(name), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                OPEN_EXISTING, 0, NULL);
    if (device != INVALID_HANDLE_VALUE) {
        unsigned char reply[8];
        DWORD returned = 0;
        if (!DeviceIoControl(device, 0xB1016400u, NULL, 0, reply, sizeof reply, &returned, NULL)) {
            /* Read before CloseHandle and the file's removal, which can change the last error. */
            error = GetLastError();
        }
        CloseHandle(device);
    }
    standInRemove(name);
    return error;
}
