#!/usr/bin/python3
"""sim_control.py HOST PORT PROCEDURE [WORD...]: one call of the simulator's
control program (300365 version 1) over TCP, each WORD an XDR 32-bit
argument (decimal, 0x hex, or a dotted IPv4 address). Exit 0 when the call
was accepted with SUCCESS, 1 otherwise (the accept state on stderr)."""
import socket
import struct
import sys


def word(text):
    if text.count(".") == 3:
        return struct.unpack(">I", socket.inet_aton(text))[0]
    return int(text, 0) & 0xFFFFFFFF


def main():
    host, port, procedure = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    args = b"".join(struct.pack(">I", word(w)) for w in sys.argv[4:])
    # xid, CALL, RPC version 2, program, version, procedure, AUTH_NONE twice
    body = struct.pack(">10I", 0x5EED, 0, 2, 300365, 1, procedure, 0, 0, 0, 0) + args
    with socket.create_connection((host, port), timeout=10) as s:
        s.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
        reply = b""
        while len(reply) < 4 or len(reply) < 4 + (struct.unpack(">I", reply[:4])[0] & 0x7FFFFFFF):
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    # xid, REPLY, MSG_ACCEPTED, verifier flavour and length, accept state;
    # a denied reply is shorter
    if len(reply) < 28 or struct.unpack(">I", reply[12:16])[0] != 0:
        print("sim_control: reply denied", file=sys.stderr)
        return 1
    fields = struct.unpack(">6I", reply[4:28])
    if fields[5] != 0:
        print(f"sim_control: reply {fields[2]}, accept state {fields[5]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
