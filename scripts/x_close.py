#!/usr/bin/env python3
# Asks an X window to close as a window manager's close button does: a WM_DELETE_WINDOW client message
# (the X protocol spoken directly, so nothing beyond Python is needed).
#   x_close.py <window id>     (DISPLAY names the display; no authorisation, as the checks' Xvfb runs)
import os, socket, struct, sys

def main():
    window = int(sys.argv[1], 0)
    display = os.environ.get("DISPLAY", ":0")
    number = display.split(":")[1].split(".")[0]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect("/tmp/.X11-unix/X" + number)
    s.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    head = recvall(s, 8)
    if head[0] != 1:
        sys.exit("x_close: the display refused the connection")
    recvall(s, struct.unpack("<H", head[6:8])[0] * 4)

    def intern(name):
        data = name.encode()
        pad = (4 - len(data) % 4) % 4
        s.sendall(struct.pack("<BBHHxx", 16, 0, 2 + (len(data) + pad) // 4, len(data)) + data + b"\0" * pad)
        reply = recvall(s, 32)
        while reply[0] != 1:  # an event or error before the reply
            if reply[0] == 0:
                sys.exit("x_close: InternAtom failed")
            reply = recvall(s, 32)
        return struct.unpack("<I", reply[8:12])[0]

    protocols = intern("WM_PROTOCOLS")
    delete = intern("WM_DELETE_WINDOW")
    event = struct.pack("<BBHII", 33, 32, 0, window, protocols) + struct.pack("<IIIII", delete, 0, 0, 0, 0)
    s.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
    intern("WM_PROTOCOLS")  # a round trip: the event has reached the server
    s.close()

def recvall(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            sys.exit("x_close: the display closed the connection")
        out += chunk
    return out

main()
