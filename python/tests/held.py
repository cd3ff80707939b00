"""Which devices of the installed boards the library still holds: devices open exclusively, so
one still held by anything fails to open."""

from ctypes import byref

import hrxdll32
from hrxdll32 import api

COUNTERS = [(api.HRX_DEVICE_COUNTER, 0, port) for port in range(3)]
PORTS_8255 = [(api.HRX_DEVICE_8255, 0, port) for port in range(3)]
# What each board kind publishes: (device kind, device number, port code).
DEVICES = {
    api.HRX_BOARD_PIO: COUNTERS + PORTS_8255 + [(api.HRX_DEVICE_8255, 1, p) for p in range(3)],
    api.HRX_BOARD_DIO: COUNTERS + PORTS_8255 + [(api.HRX_DEVICE_ISOPORT, 0, p) for p in range(3)],
    api.HRX_BOARD_ADC: COUNTERS + PORTS_8255 + [(api.HRX_DEVICE_AIN, 0, 0)]
    + [(api.HRX_DEVICE_AOUT, 0, p) for p in range(4)],
    api.HRX_BOARD_WDT: [(api.HRX_DEVICE_WATCHDOG, 0, 0)],
    api.HRX_BOARD_RLY: COUNTERS + [(api.HRX_DEVICE_RELAY, 0, 0), (api.HRX_DEVICE_RELAY, 0, 2)],
}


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
