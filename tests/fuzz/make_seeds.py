#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (tests/fuzz/corpus): the main use of each family, and a few
runs with driver and OS faults, encoded the way fuzz_calls.cpp decodes its input. Run it again
after changing the decoding."""
import os
import struct

# Records: boards 0 and 1, devices 0 to 3, buffers 0 to 2; the index past the last is null.
PIO, DIO, ADC, WDT, RLY = 17, 18, 19, 20, 21


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def s8(v):
    return struct.pack("<b", v)


def op(n, *args):
    return u8(n) + b"".join(args)


def get_board_id(board, kind, number):
    return op(8, u8(board), u8(0), u8(kind - 16), u8(0), u8(number))


def release_board(board):
    return op(9, u8(board))


def init_handle(device):
    return op(1, u8(device))


def open_device(device, board, kind, number, port):
    return op(2, u8(device), u8(board), u8(0), u8(kind), u8(number), u8(0), u8(port))


def close(device):
    return op(3, u8(device))


def wait(device, ms=0):
    return op(4, u8(device), u8(ms))


def last_error(device):
    return op(5, u8(device), u8(0))


def allocate(buffer, size):
    return op(6, u8(buffer), u16(size))


def release(buffer):
    return op(7, u8(buffer))


def read_port(device):
    return op(13, u8(device), u8(0))


def read_port16(device):
    return op(14, u8(device), u8(0))


def write_port(device, value):
    return op(15, u8(device), u8(value))


def write_port16(device, value):
    return op(16, u8(device), u16(value))


def write_bit(device, bit, value):
    return op(17, u8(device), u8(bit), u8(value))


def init_8255(board, unit, mode, a, b, c):
    return op(18, u8(board), u8(unit), s8(mode), s8(a), s8(b), s8(c))


def init_isodig(board, unit, mode, a, b, c):
    return op(19, u8(board), u8(unit), s8(mode), s8(a), s8(b), s8(c))


def init_pci_dio(board, unit):
    return op(20, u8(board), u8(unit))


def init_aout(board, unit, *options):
    return op(21, u8(board), u8(unit), *(u8(0) + u8(o) for o in options))


def init_pci_relay(board, unit):
    return op(22, u8(board), u8(unit))


def read_ain(device, channel, range_code, mode):
    return op(23, u8(device), u8(channel), u8(range_code), u8(mode), u8(0))


def autocal(device, range_code):
    return op(24, u8(device), u8(range_code), u8(0), u8(0))


def read_block(board, device, channel, range_code, flags, buffer, count, period):
    return op(25, u8(board), u8(device), u8(channel), u8(range_code), u8(flags), u8(buffer),
              u16(count), u16(period))


def program_counter(device, selector):
    return op(26, u8(device), u8(selector))


def init_pacer(board):
    return op(27, u8(board))


def start_pacer(board, period):
    return op(28, u8(board), u32(period))


def stop_pacer(board):
    return op(29, u8(board))


def acquire(board):
    return op(30, u8(board))


def release_acquired(board):
    return op(31, u8(board))


def pacer_function(board, function, value):
    return op(32, u8(board), u8(0), u8(function), u8(0), u32(value))


def pacer_block_io(device, board, action, first, second, byte_count, passes):
    return op(33, u8(device), u8(board), u8(action), u8(first), u8(second), u16(byte_count),
              u8(passes - 1))  # 1 to 3


def watchdog(device, operation, value):
    return op(34, u8(device), u8(0), s8(operation), u8(0), u8(value))


def set_wdt(device, block):
    return op(35, u8(device), u8(1), bytes(block))


def read_wdt(device):
    return op(36, u8(device), u8(0))


def find_board(key):
    return op(10, u32(key), u8(0), u8(0))


def find_serial(key):
    return op(11, u32(key), u8(1), u8(1))


def enumerate_boards(index):
    return op(12, u8(0), u8(index), u8(0), u8(0), u8(2))


def err2txt(code):
    return op(0, u32(code), u8(1))


# Driver and OS controls. Request kinds as in hrxsim.h; the fault's device is an index into
# kDeviceNames of fuzz_calls.cpp (10 for any device).
REQ_ANY, REQ_PORT_WRITE, REQ_COUNTER, REQ_CONVERSION, REQ_INTERRUPT = -1, 2, 5, 9, 6
REQ_BLOCK_AIN = 11


def fault_refuse(kind, device, refusal_index, count=1):
    return op(37, u8(kind + 1), u8(device), u8(0), u32(refusal_index), u8(count - 1))


def fault_status(kind, device, status, count=1):
    return op(37, u8(kind + 1), u8(device), u8(1), u32(status), u8(count - 1))


def fault_fail(kind, device, refusal_index, count=1):
    return op(37, u8(kind + 1), u8(device), u8(2), u32(refusal_index), u8(count - 1))


# Index into kOverlappedKinds of fuzz_calls.cpp.
PENDING_PORT_WRITE, PENDING_COUNTER, PENDING_CONVERSION = 1, 3, 4


def completion(kind_index, how, delay_us):
    return op(38, u8(kind_index), u8(how), u16(delay_us))


def advance(ms):
    return op(40, u16(ms))


def remove_board(kind_index, number):
    return op(41, u8(kind_index), u8(number))


def add_board(kind_index, number):
    return op(42, u8(kind_index), u8(number))


def fail_os_call(k, error_index):
    return op(43, u8(k - 1), u8(error_index))


SEEDS = {
    "identify-each-kind": b"".join(
        get_board_id(0, kind, 0) + release_board(0) for kind in (PIO, DIO, ADC, WDT, RLY))
    + get_board_id(1, PIO, 1) + err2txt(94) + err2txt(130) + err2txt(0xFFFFFFFF),
    "port-io": get_board_id(0, PIO, 0) + init_8255(0, 0, 0, 1, 1, 7) + init_handle(0)
    + open_device(0, 0, 0, 0, 0) + write_port(0, 0x5A) + read_port(0) + write_port16(0, 0x1234)
    + read_port16(0) + write_bit(0, 3, 1) + last_error(0) + init_handle(1)
    + open_device(1, 0, 0, 0, 1) + read_port(1) + close(1) + close(0) + release_board(0),
    "isolated-and-relays": get_board_id(0, DIO, 0) + init_pci_dio(0, 0)
    + init_isodig(0, 0, 0, 1, 3, 2) + open_device(0, 0, 2, 0, 0) + write_bit(0, 7, 1)
    + read_port(0) + get_board_id(1, RLY, 0) + init_pci_relay(1, 0)
    + open_device(1, 1, 6, 0, 0) + write_port(1, 0xA5) + write_bit(1, 7, 0)
    + open_device(2, 1, 6, 0, 2) + read_port16(2) + write_bit(2, 0, 1) + close(0) + close(1)
    + close(2),
    "analog": get_board_id(0, ADC, 0) + init_aout(0, 0, 1, 2, 1, 2) + open_device(0, 0, 3, 0, 0)
    + read_ain(0, 3, 2, 1) + read_ain(0, 15, 0, 0) + autocal(0, 1)
    + open_device(1, 0, 4, 0, 1) + write_port16(1, 0x7FFF) + read_port16(1) + close(1)
    + close(0) + release_board(0),
    "block-acquisition": get_board_id(0, ADC, 0) + acquire(0) + open_device(0, 0, 3, 0, 0)
    + allocate(0, 1000) + read_block(0, 0, 5, 2, 0x81, 0, 400, 100)
    + read_block(0, 0, 2, 0, 0, 0, 16, 0) + release_acquired(0) + close(0) + release(0),
    "pacer": get_board_id(0, PIO, 0) + init_8255(0, 0, 0, 1, 1, 7) + init_pacer(0)
    + start_pacer(0, 1000) + start_pacer(0, 5) + pacer_function(0, 1, 0)
    + open_device(0, 0, 0, 0, 1) + allocate(0, 64) + allocate(1, 64)
    + pacer_block_io(0, 0, 2, 0, 1, 64, 2) + advance(50) + wait(0, 1) + stop_pacer(0)
    + close(0) + release(0) + release(1),
    "counters": get_board_id(0, RLY, 0) + open_device(0, 0, 1, 0, 1) + program_counter(0, 6)
    + program_counter(0, 2) + close(0) + get_board_id(1, ADC, 0)
    + open_device(1, 1, 1, 0, 0) + program_counter(1, 2) + close(1),
    "watchdog": get_board_id(0, WDT, 0) + init_handle(0) + open_device(0, 0, 5, 0, 0)
    + watchdog(0, 4, 10) + watchdog(0, 1, 0)
    + set_wdt(0, struct.pack("<IIIII", 5000, 1, 1000, 0, 0)) + read_wdt(0) + advance(2000)
    + read_wdt(0) + advance(6000) + read_wdt(0) + close(0),
    "discovery": find_board(ADC * 256) + find_serial(410100) + enumerate_boards(0)
    + enumerate_boards(7) + remove_board(0, 0) + find_board(PIO * 256) + enumerate_boards(0),
    "driver-faults": get_board_id(0, PIO, 0) + init_8255(0, 0, 0, 1, 1, 7)
    + open_device(0, 0, 0, 0, 0) + fault_refuse(REQ_PORT_WRITE, 0, 7)
    + write_port(0, 1) + fault_status(REQ_ANY, 10, 91) + read_port(0) + write_port(0, 2)
    + fault_refuse(REQ_COUNTER, 10, 2, 2) + init_pacer(0) + start_pacer(0, 20) + init_pacer(0)
    + fault_refuse(REQ_INTERRUPT, 10, 0) + start_pacer(0, 20) + stop_pacer(0) + close(0),
    "pending-completions": get_board_id(0, DIO, 0) + init_8255(0, 0, 0, 1, 0, 3)
    + open_device(0, 0, 0, 0, 0) + completion(PENDING_PORT_WRITE, 2, 50) + write_port(0, 9)
    + wait(0, 0) + write_port(0, 10) + close(0) + get_board_id(1, ADC, 0)
    + open_device(1, 1, 3, 0, 0) + completion(PENDING_CONVERSION, 2, 5) + read_ain(1, 0, 0, 0)
    + completion(PENDING_COUNTER, 2, 7) + acquire(1) + allocate(2, 200)
    + read_block(1, 1, 0, 0, 0, 2, 50, 50) + release_acquired(1) + close(1),
    "board-removed-while-open": get_board_id(0, RLY, 0) + open_device(0, 0, 6, 0, 0)
    + init_pacer(0) + remove_board(4, 0) + write_port(0, 3) + start_pacer(0, 100)
    + stop_pacer(0) + add_board(4, 0) + open_device(0, 0, 6, 0, 0) + write_port(0, 4)
    + close(0) + release_board(0),
    "os-faults": fail_os_call(2, 2) + get_board_id(0, ADC, 0) + fail_os_call(3, 0)
    + open_device(0, 0, 3, 0, 0) + fail_os_call(1, 1) + read_ain(0, 1, 0, 0)
    + fail_os_call(4, 3) + read_ain(0, 1, 0, 0) + fail_os_call(1, 0) + release_board(0)
    + close(0),
    # Requests the driver accepts and then fails: 1167 (a board gone), 1360 (the direction).
    "failed-completions": get_board_id(0, ADC, 0) + open_device(0, 0, 3, 0, 0)
    + fault_fail(REQ_CONVERSION, 4, 6) + read_ain(0, 1, 0, 0) + acquire(0) + allocate(0, 200)
    + fault_fail(REQ_BLOCK_AIN, 10, 6) + read_block(0, 0, 0, 0, 0, 0, 50, 50)
    + fault_fail(REQ_COUNTER, 5, 7) + read_block(0, 0, 0, 0, 0, 0, 50, 50)
    + get_board_id(1, PIO, 0) + init_8255(1, 0, 0, 1, 1, 7) + open_device(1, 1, 0, 0, 0)
    + fault_fail(REQ_PORT_WRITE, 0, 6) + write_port(1, 5) + wait(1, 1) + release_acquired(0)
    + close(0) + close(1) + release(0),
    "records-reused": get_board_id(0, PIO, 0) + open_device(0, 0, 0, 0, 0)
    + open_device(0, 0, 0, 0, 1) + init_handle(0) + get_board_id(0, PIO, 0) + init_pacer(0)
    + get_board_id(0, PIO, 0) + acquire(0) + allocate(0, 10) + allocate(0, 20)
    + release(0) + release(0) + release_board(0) + release_board(0),
}


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name in os.listdir(corpus):
        os.remove(os.path.join(corpus, name))
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {corpus}")


if __name__ == "__main__":
    main()
