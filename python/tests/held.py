"""Which devices of the installed boards the library still holds: devices open exclusively, so
one still held by anything fails to open."""

from ctypes import byref

import hrxdll32
from hrxdll32 import api
from hrxdll32.devices import PUBLISHED_DEVICES

# What each board kind publishes: (device kind, device number, port code).
DEVICES = PUBLISHED_DEVICES


def devices_still_held():
    """Every base device and device of the installed boards that does not open now."""
    held = []
    for found in hrxdll32.boards():
        board = api.HRXBOARDID()
        if api.HRXGetBoardId(byref(board), found.kind, found.number) != api.HRX_OK:
            held.append(f"{found.name} base device")
            continue
        for kind, number, port in DEVICES[found.kind]:
            device = api.HRXDEVICE()
            api.HRXInitHandle(byref(device))
            if api.HRXOpen(byref(device), byref(board), kind, number, port) != api.HRX_OK:
                held.append(f"{found.name} device kind {kind} number {number} port {port}")
            api.HRXClose(byref(device))
        api.HRXReleaseBoardId(byref(board))
        for counter in board.counter:
            api.HRXClose(byref(counter))
    return held
