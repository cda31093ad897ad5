#!/usr/bin/env python3
# A scripted language server for the client's error paths. Usage: fake_server.py LOG SCRIPT
# LOG receives every message body read from standard input, one per line, as sent.
# SCRIPT is a JSON list of steps, run in order; afterwards the server reads until the end of
# its input. Steps (one key each):
#   {"expect": METHOD}      read messages until one has this method (it becomes "current")
#   {"expect_id": ID}       read messages until a response with this id arrives
#   {"reply": RESULT}       answer the current request with this result
#   {"reply_back": {"back": N, "result": RESULT}}
#                           answer the request expected N expects before the current one
#   {"reply_error": MSG}    answer the current request with an error
#   {"send": OBJECT}        send one framed message
#   {"raw": TEXT}           write the text's bytes (code points 0-255) as they are
#   {"drip": TEXT}          the same, one byte per write
#   {"sleep": SECONDS}
#   {"exit": CODE}          end the process at once
#   {"close_stdout": true}  close standard output, then keep reading
#   {"hang": true}          sleep for good without reading
#   {"ignore_term": true}   ignore SIGTERM from now on
import json
import os
import re
import signal
import sys
import time

log = open(sys.argv[1], "a", buffering=1, encoding="utf-8", errors="surrogateescape")
steps = json.load(open(sys.argv[2]))
inp = sys.stdin.buffer
out = sys.stdout.buffer
current = None
expected = []


def read_message():
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        c = inp.read(1)
        if not c:
            return None
        header += c
    m = re.search(rb"Content-Length: *(\d+)", header)
    body = inp.read(int(m.group(1)))
    log.write(body.decode("utf-8", "surrogateescape") + "\n")
    return json.loads(body)


def until(pred):
    while True:
        m = read_message()
        if m is None:
            sys.exit(0)
        if pred(m):
            return m


def send(obj):
    body = json.dumps(obj, separators=(",", ":")).encode()
    out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    out.flush()


for step in steps:
    (key, value), = step.items()
    if key == "expect":
        current = until(lambda m: m.get("method") == value)
        expected.append(current)
    elif key == "expect_id":
        until(lambda m: "method" not in m and m.get("id") == value)
    elif key == "reply":
        send({"jsonrpc": "2.0", "id": current["id"], "result": value})
    elif key == "reply_back":
        send({"jsonrpc": "2.0", "id": expected[-1 - value["back"]]["id"], "result": value["result"]})
    elif key == "reply_error":
        send({"jsonrpc": "2.0", "id": current["id"], "error": {"code": -32603, "message": value}})
    elif key == "send":
        send(value)
    elif key == "raw":
        out.write(value.encode("latin-1"))
        out.flush()
    elif key == "drip":
        for b in value.encode("latin-1"):
            out.write(bytes([b]))
            out.flush()
            time.sleep(0.001)
    elif key == "sleep":
        time.sleep(value)
    elif key == "exit":
        out.flush()
        os._exit(value)
    elif key == "close_stdout":
        out.flush()
        os.close(1)
    elif key == "hang":
        while True:
            time.sleep(3600)
    elif key == "ignore_term":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)

until(lambda m: False)
