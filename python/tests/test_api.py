"""hrxdll32.api: the C interface one to one, against the published header and the library."""

import ctypes
import os
import re
from ctypes import byref, c_int16, c_uint8, c_uint16, c_uint32

import pytest

from hrxdll32 import api, sim
from held import devices_still_held

HEADER = os.path.join(os.environ.get("HRX_SOURCE_DIR", os.path.join(os.path.dirname(__file__),
                                                                    "..", "..")),
                      "include", "hrxdll32.h")

C_TYPES = {"int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "uint16_t": ctypes.c_uint16,
           "uint8_t": ctypes.c_uint8, "int16_t": ctypes.c_int16, "char": ctypes.c_char,
           "HRXDEVICE": api.HRXDEVICE, "HRXBOARDID": api.HRXBOARDID, "HRXBUFFER": api.HRXBUFFER}


def header_text(path=HEADER):
    """The header with the project's headers it includes ("..."), in place."""
    with open(path, encoding="ascii") as header:
        text = header.read()

    def included(match):
        other = os.path.join(os.path.dirname(path), match.group(1))
        return header_text(other) if os.path.exists(other) else match.group(0)

    return re.sub(r'#include\s+"([^"]+)"', included, text)


def header_prototypes():
    """Name -> list of argument types, as the header declares them."""
    text = re.sub(r"/\*.*?\*/", "", header_text(), flags=re.S)
    prototypes = {}
    for match in re.finditer(r"HRX_EXPORT\s+int32_t\s+HRXAPI\s+(\w+)\s*\(([^)]*)\)", text):
        arguments = []
        for argument in match.group(2).split(","):
            words = argument.replace("*", " * ").split()
            words = [w for w in words if w != "const"][:-1]  # drop the parameter name
            ctype = C_TYPES[words[0]]
            for _ in range(words.count("*")):
                ctype = ctypes.POINTER(ctype)
            arguments.append(ctype)
        prototypes[match.group(1)] = arguments
    return prototypes


def test_the_37_functions_have_the_headers_argument_types():
    prototypes = header_prototypes()
    assert len(prototypes) == 37
    assert sorted(prototypes) == sorted(api.SIGNATURES)
    for name, arguments in prototypes.items():
        function = getattr(api, name)
        assert list(function.argtypes) == arguments, name
        assert function.restype is ctypes.c_int32, name


def test_every_control_of_the_simulators_header_is_bound():
    with open(os.path.join(os.path.dirname(HEADER), "hrxsim.h"), encoding="ascii") as header:
        declared = set(re.findall(r"HRXSIM_EXPORT\s+[\w\s*]+?\b(hrxsim_\w+)\s*\(", header.read()))
    assert declared and declared == set(sim.SIGNATURES)


def test_every_constant_of_the_header_has_its_value():
    defines = dict(re.findall(r"#define\s+(HRX\w*)\s+(0x[0-9A-Fa-f]+|\d+)u?\b", header_text()))
    assert len(defines) > 150
    for name, value in defines.items():
        assert getattr(api, name) == int(value, 0), name


def test_status_constants_are_the_names_the_library_gives():
    names = [n for n in dir(api) if n.startswith(("HRXERR_", "HRXWARN_", "HRX_"))
             and not n.startswith(("HRX_BOARD", "HRX_DEV", "HRX_WAIT"))]
    text = ctypes.create_string_buffer(200)
    for name in names:
        length = api.HRXErr2Txt(getattr(api, name), text)
        assert text.value.decode() == name and length == len(name)
    assert api.HRXErr2Txt(130, text) == len("Unknown error 130")
    assert text.value == b"Unknown error 130"


@pytest.mark.skipif(ctypes.sizeof(ctypes.c_void_p) != 8, reason="64-bit layout")
def test_records_have_the_published_layout():
    assert ctypes.sizeof(api.HRXDEVICE) == 64
    assert ctypes.sizeof(api.HRXBOARDID) == 336
    assert api.HRXBOARDID.counter.offset == 136
    assert ctypes.sizeof(api.HRXBUFFER) == 8
    offsets = {name: getattr(api.HRXDEVICE, name).offset for name, _ in api.HRXDEVICE._fields_}
    assert offsets == {"hDevice": 0, "overlapped": 8, "deviceCode": 40, "boardType": 44,
                       "portCode": 48, "lastError": 52, "wdtNextAccess": 56}


def test_a_c_program_reads_the_same_in_python():
    # Identify PIO0, wire port A to port B, write one and read the other, as in C.
    board = api.HRXBOARDID()
    assert api.HRXGetBoardId(byref(board), api.HRX_BOARD_PIO, 0) == api.HRX_OK
    assert board.serialNo == 410100 and board.boardType == api.HRX_BOARDTYPE_PIO
    assert board.path == b"\\\\.\\PCIPIO0_0000"
    assert api.HRXInit8255Modes(byref(board), 0, 0, 1, 0, 3) == api.HRX_OK
    sim.wire("PIO0_550A", "PIO0_550B")
    a, b = api.HRXDEVICE(), api.HRXDEVICE()
    for record, port in ((a, 0), (b, 1)):
        assert api.HRXInitHandle(byref(record)) == api.HRX_OK
        assert api.HRXOpen(byref(record), byref(board), api.HRX_DEVICE_8255, 0, port) == 0
        assert record.deviceCode == api.HRX_DEVCODE_8255 and record.portCode == port
    assert api.HRXWritePort(byref(a), 0xA5) == api.HRX_OK
    value = c_uint8()
    assert api.HRXReadPort(byref(b), byref(value)) == api.HRX_OK and value.value == 0xA5
    assert api.HRXWriteBit(byref(a), 1, 1) == api.HRX_OK
    assert api.HRXReadPort(byref(b), byref(value)) == api.HRX_OK and value.value == 0xA7
    # A write to the input port: refused by the driver, its OS error kept in the record.
    assert api.HRXWritePort(byref(b), 1) == api.HRXERR_INVALID_IO_DIRECTION
    error = c_uint32()
    assert api.HRXGetLastError(byref(b), byref(error)) == api.HRX_OK and error.value == 1360
    for record in (a, b):
        assert api.HRXClose(byref(record)) == api.HRX_OK and not record.hDevice
    assert api.HRXReleaseBoardId(byref(board)) == api.HRX_OK
    for counter in board.counter:
        assert api.HRXClose(byref(counter)) == api.HRX_OK


def test_buffers_discovery_and_block_acquisition_through_the_c_names():
    found, key = c_uint32(), c_uint16()
    assert api.HRXFindBoardNo(api.HRX_BOARD_ADC * 256, byref(found), byref(key)) == 0
    assert (found.value, key.value) == (430100, api.HRX_BOARD_ADC * 256)
    assert api.HRXFindSerialNo(440100, byref(found), byref(key)) == 0
    assert key.value == api.HRX_BOARD_WDT * 256
    info = c_uint32()
    assert api.HRXEnumerateBoards(5, byref(found), byref(key), byref(info)) == \
        api.HRXERR_PCI_BOARD_NOT_FOUND

    sim.set_signal("ADC0", 2, sim.SIGNAL_CONSTANT, offset=5.0)
    board = api.HRXBOARDID()
    assert api.HRXGetBoardId(byref(board), api.HRX_BOARD_ADC, 0) == 0
    inputs = api.HRXDEVICE()
    api.HRXInitHandle(byref(inputs))
    assert api.HRXOpen(byref(inputs), byref(board), api.HRX_DEVICE_AIN, 0, 0) == 0
    sample = c_int16()
    assert api.HRXReadPortAin(byref(inputs), 2, 0, 0, byref(sample)) == 0
    assert sample.value == 16384
    buffer = ctypes.POINTER(api.HRXBUFFER)()
    assert api.HRXAllocate(byref(buffer), 8) == 0 and buffer.contents.size == 8
    assert api.HRXReadBlockAin(byref(board), byref(inputs), 2, 0, 0, buffer, 4, 100) == \
        api.HRXERR_PACER_NOT_INITIALISED
    assert api.HRXAcquireAPacer(byref(board)) == 0
    assert api.HRXReadBlockAin(byref(board), byref(inputs), 2, 0, 0, buffer, 4, 100) == 0
    assert buffer.contents.count == 4
    assert list((c_int16 * 4).from_buffer(buffer.contents.data_area())) == [16384] * 4
    assert api.HRXReleaseAPacer(byref(board)) == 0
    assert api.HRXRelease(byref(buffer)) == 0 and not buffer
    assert api.HRXRelease(byref(buffer)) == api.HRXERR_NULL_POINTER
    assert api.HRXClose(byref(inputs)) == 0
    assert api.HRXReleaseBoardId(byref(board)) == 0
    for counter in board.counter:
        assert api.HRXClose(byref(counter)) == 0


def test_importing_the_api_loads_no_library():
    import subprocess
    import sys
    env = dict(os.environ, HRXDLL32_LIBRARY="/nonexistent/libhrxdll32.so")
    code = ("import hrxdll32, hrxdll32.api as api, sys; "
            "assert api.HRX_OK == 0; print(hrxdll32._library._loaded)")
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                            text=True, cwd=os.path.join(os.path.dirname(__file__), ".."))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "None"


def test_the_leak_check_sees_a_device_left_open():
    board = api.HRXBOARDID()
    api.HRXGetBoardId(byref(board), api.HRX_BOARD_ADC, 0)
    device = api.HRXDEVICE()
    api.HRXInitHandle(byref(device))
    api.HRXOpen(byref(device), byref(board), api.HRX_DEVICE_AOUT, 0, 2)
    assert devices_still_held() == ["ADC0 base device"]
    api.HRXReleaseBoardId(byref(board))
    assert devices_still_held() == ["ADC0 device kind 4 number 0 port 2"]
    api.HRXClose(byref(device))
    for counter in board.counter:
        api.HRXClose(byref(counter))
    assert devices_still_held() == []
