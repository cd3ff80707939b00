/* The Win32 error numbers that the platforms report, the drivers answer with and the core reads,
 * by their Win32 names, stated once. On Windows <windows.h> defines them; elsewhere this list
 * does, with the values of the public Win32 documentation. */
#ifndef HRX_CONTRACT_WIN32_ERRORS_H
#define HRX_CONTRACT_WIN32_ERRORS_H

#if defined(_WIN32)
#include <windows.h>
#else
#define ERROR_INVALID_FUNCTION 1u        /* no such request: the device does not answer the code */
#define ERROR_FILE_NOT_FOUND 2u          /* no driver publishes the name */
#define ERROR_TOO_MANY_OPEN_FILES 4u     /* no handle left */
#define ERROR_INVALID_HANDLE 6u          /* not an open handle of the wanted kind */
#define ERROR_NOT_ENOUGH_MEMORY 8u       /* no memory for the request */
#define ERROR_GEN_FAILURE 31u            /* a driver refused without saying why */
#define ERROR_SHARING_VIOLATION 32u      /* the device is open with share mode 0 */
#define ERROR_NOT_SUPPORTED 50u          /* a named event */
#define ERROR_DEV_NOT_EXIST 55u          /* the device's driver went away */
#define ERROR_INVALID_PARAMETER 87u      /* a request too short, of the wrong width or value */
#define ERROR_INSUFFICIENT_BUFFER 122u   /* a reply area too small */
#define ERROR_OPERATION_ABORTED 995u     /* a pending request whose device was closed */
#define ERROR_IO_PENDING 997u            /* the request completes later */
#define ERROR_NOACCESS 998u              /* a buffer address the driver cannot use */
#define ERROR_DEVICE_NOT_CONNECTED 1167u /* the board was removed, the service went away */
#define ERROR_GENERIC_NOT_MAPPED 1360u   /* the port's direction refuses the transfer */
#endif

#endif
