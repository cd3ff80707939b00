"""A client of the simulator service that speaks its frames by hand (docs/service-protocol.md),
for tests that send what the library never would: any bytes as a program name, requests whose
answers it never reads, frames cut or malformed."""
import os
import select
import socket
import struct

HEADER = struct.Struct("<IHHI")
MAGIC = 0x53585248
VERSION = 2

HELLO, ATTACH = 1, 2
WELCOME, REFUSED, COMPLETE, PROGRESS, SHUTDOWN = 16, 17, 18, 19, 20
OPEN, CLOSE, CONTROL, WAIT, SIMCALL, STATUS, STOP, PING = 32, 33, 34, 35, 36, 37, 38, 39
ATTACHED, OPENED, CLOSED, ANSWER, WAITED, SIMRESULT, STATUSREPLY, STOPPING, PONG = range(64, 73)

# Control codes, simulator ops and their constants the tests use.
READ_PORT = 0xB1016404  # also a conversion on an analog input group (3 request bytes)
OP_SET_BOARDS, OP_START_PACER, OP_SET_COMPLETION, OP_PENDING_COUNT = 4, 19, 23, 24
OP_USE_VIRTUAL_TIME, OP_ADVANCE_NS, OP_NOW_NS = 33, 34, 35
REQ_CONVERSION, COMPLETE_PENDING, TIME_VIRTUAL = 9, 2, 1
ERR_ARGUMENT = -1
OVERLAPPED = 1
SHARE_READ_WRITE = 3
ACCESS = 0xC0000000


def frame(kind, payload=b"", tag=1):
    return HEADER.pack(HEADER.size + len(payload), kind, 0, tag) + payload


def text(data):
    return struct.pack("<H", len(data)) + data


def counted(data):
    return struct.pack("<I", len(data)) + data


class Gone(Exception):
    """The service closed the connection."""


class Link:
    """One connection: frames out, frames in."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def send(self, data, fds=()):
        if fds:
            socket.send_fds(self.sock, [data], list(fds))
        else:
            self.sock.sendall(data)

    def read(self, timeout=5.0):
        """The next frame as (type, tag, payload); raises Gone at the end of the stream and
        TimeoutError when none comes in time."""
        while True:
            if len(self.buffer) >= HEADER.size:
                length, kind, _, tag = HEADER.unpack_from(self.buffer)
                if len(self.buffer) >= length:
                    payload = self.buffer[HEADER.size:length]
                    self.buffer = self.buffer[length:]
                    return kind, tag, payload
            ready, _, _ = select.select([self.sock], [], [], timeout)
            if not ready:
                raise TimeoutError("no frame in time")
            try:
                data = self.sock.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                raise Gone()
            self.buffer += data

    def expect(self, kind, timeout=5.0):
        got, tag, payload = self.read(timeout)
        if got != kind:
            raise AssertionError(f"expected frame {kind}, got {got}")
        return payload

    def closed_by_peer(self, timeout=5.0):
        """True when the service closes the connection within `timeout` (frames before that are
        read and dropped)."""
        try:
            while True:
                self.read(timeout)
        except Gone:
            return True
        except TimeoutError:
            return False

    def close(self):
        self.sock.close()


class Channel(Link):
    def call(self, kind, payload, answer, tag=1, timeout=5.0):
        self.send(frame(kind, payload, tag))
        return self.expect(answer, timeout)

    def open(self, name, share=SHARE_READ_WRITE):
        reply = self.call(OPEN, struct.pack("<III", ACCESS, share, 0) + text(name), OPENED)
        error, handle = struct.unpack("<II", reply)
        if error:
            raise OSError(error, f"OPEN {name!r}")
        return handle

    @staticmethod
    def control_frame(handle, code, out_size, request, data=b"", tag=1):
        return frame(CONTROL, struct.pack("<IIIIIB", handle, code, out_size, OVERLAPPED, request, 0)
                     + counted(data), tag)

    def control(self, handle, code, out_size, request, data=b""):
        """(kind, OS error, reply): kind 0 done, 1 pending, 2 refused."""
        self.send(self.control_frame(handle, code, out_size, request, data))
        reply = self.expect(ANSWER)
        kind, error, size = struct.unpack_from("<III", reply)
        return kind, error, reply[12:12 + size]

    def simcall(self, op, args=b""):
        """(result, reply data)."""
        reply = self.call(SIMCALL, struct.pack("<H", op) + args, SIMRESULT)
        return struct.unpack_from("<i", reply)[0], reply[4:]


class Session(Link):
    """A session connection that said HELLO with `program` (any bytes)."""

    def __init__(self, path, program=b"test", timeout=5.0):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path)
        super().__init__(sock)
        self.send(frame(HELLO, struct.pack("<IHHI", MAGIC, VERSION, 64, os.getpid())
                        + text(program)))
        _, self.service_pid, self.number = struct.unpack("<HII", self.expect(WELCOME, timeout))

    def attach(self):
        mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.send(frame(ATTACH), [theirs.fileno()])
        theirs.close()
        channel = Channel(mine)
        channel.session = self  # the channel lives only as long as its session
        channel.expect(ATTACHED)
        return channel
