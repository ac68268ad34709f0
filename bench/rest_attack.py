#!/usr/bin/env python3
"""Hostile REST clients against a freshly started tsro-gateway, with legitimate GETs beside them.

Not part of scripts/test or scripts/bench: a tool for measuring what an attack does. Run it in a
network namespace of its own (it adds fd00::2 and fd00::3 to lo for the event-stream attack):
  unshare -rn sh -c 'PATH=$PATH:/usr/sbin:/sbin; ip link set lo up; \
      python3 bench/rest_attack.py --build-dir build/default --attack idle --count 200'
Attacks: idle (connections that send nothing), slowloris (a request line, then a header byte a
second), streams (event-stream subscriptions read by one client at fd00::2, with 40 idle
connections beside them). Closed connections are reopened every 250 ms. A GET of /RollingAbility
from ::1 is sent every second for --seconds, each waited for up to 60 s; then SIGTERM is sent
while the attack still runs and the time to the gateway's exit is printed.
"""
import argparse
import os
import select
import socket
import subprocess
import threading
import time

SERVICES = ["CruiseControl", "DrivingRange", "AWV", "LaneAssist", "CarBody", "DrivingProfileSelection",
            "RollingAbility", "Powertrain", "AuthenticTime", "ClampControl", "Immobilizer"]


def connect(source, blocking=False):
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.setblocking(blocking)
    try:
        s.connect(("::1", 8780))
    except BlockingIOError:
        pass
    except OSError:
        s.close()
        return None
    return s


class Held(threading.Thread):
    def __init__(self, source, count, slow):
        super().__init__(daemon=True)
        self.source, self.count, self.slow = source, count, slow
        self.running = True
        self.opened = 0

    def run(self):
        socks = [None] * self.count
        next_byte = time.monotonic()
        while self.running:
            send_byte = self.slow and time.monotonic() >= next_byte
            if send_byte:
                next_byte += 1
            for i, s in enumerate(socks):
                if s is not None:
                    poller = select.poll()
                    poller.register(s, select.POLLIN)
                    if poller.poll(0):
                        try:
                            data = s.recv(512)
                        except OSError:
                            data = b""
                        if not data:
                            s.close()
                            socks[i] = s = None
                if s is None:
                    s = connect(self.source)
                    if s is None:
                        continue
                    socks[i] = s
                    self.opened += 1
                    if self.slow:
                        try:
                            s.send(b"GET /RollingAbility HTTP/1.1\r\nHost: x\r\n")
                        except OSError:
                            pass
                elif send_byte:
                    try:
                        s.send(b"X")
                    except OSError:
                        pass
            time.sleep(0.25)
        for s in socks:
            if s is not None:
                s.close()


def get(path, source="::1", accept=None, timeout=60.0):
    """(status line, seconds); status '-' when nothing came."""
    start = time.monotonic()
    s = connect(source, blocking=True)
    if s is None:
        return "-", time.monotonic() - start
    s.settimeout(timeout)
    head = "GET %s HTTP/1.1\r\nHost: x\r\n%sConnection: close\r\n\r\n" % (
        path, "Accept: %s\r\n" % accept if accept else "")
    try:
        s.sendall(head.encode())
        data = s.recv(4096)
    except OSError:
        data = b""
    s.close()
    line = data.split(b"\r\n", 1)[0].decode(errors="replace") if data else "-"
    return line, time.monotonic() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build-dir", required=True)
    p.add_argument("--attack", choices=["idle", "slowloris", "streams"], required=True)
    p.add_argument("--count", type=int, default=200)
    p.add_argument("--seconds", type=int, default=20)
    a = p.parse_args()

    subprocess.run("ip -6 addr add fd00::2/128 dev lo nodad; ip -6 addr add fd00::3/128 dev lo nodad",
                   shell=True, stderr=subprocess.DEVNULL)
    log = open("/tmp/rest_attack_gateway.log", "w")
    gw = subprocess.Popen([os.path.join(a.build_dir, "core/tsro-gateway")], stdout=log, stderr=subprocess.STDOUT)
    time.sleep(3)
    subprocess.run([os.path.join(a.build_dir, "tools/tsro-pdu-send"), "-q", "0x00000219:0201020200"], check=True)
    time.sleep(1)
    hwm0 = [l for l in open("/proc/%d/status" % gw.pid) if l.startswith("VmHWM")][0].split()[1]

    held = []
    streams = []
    if a.attack == "streams":
        for _ in range(a.count):
            s = connect("fd00::2", blocking=True)
            s.sendall(b"GET /RollingAbility/switchControls HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n")
            streams.append(s)
        time.sleep(1)
        answers = []
        for s in streams:
            s.settimeout(2)
            try:
                answers.append(s.recv(4096).split(b"\r\n", 1)[0].decode())
            except OSError:
                answers.append("-")
        def drain():
            poller = select.poll()
            by_fd = {s.fileno(): s for s in streams}
            for fd in by_fd:
                poller.register(fd, select.POLLIN)
            while True:
                for fd, _ in poller.poll(1000):
                    try:
                        if not by_fd[fd].recv(65536):
                            poller.unregister(fd)
                    except OSError:
                        poller.unregister(fd)

        threading.Thread(target=drain, daemon=True).start()
        print("attacker fd00::2: %d subscriptions, %d answered 200" % (a.count, sum(x.endswith(" 200 OK") for x in answers)))
        others = [get("/" + svc, accept="text/event-stream", timeout=5)[0] for svc in SERVICES]
        print("another client (::1), one subscription on each of the 11 services: %s" % (
            ", ".join("%s x%d" % (st, others.count(st)) for st in sorted(set(others)))))
        held.append(Held("::1", 40, False))
    else:
        held.append(Held("::1", a.count, a.attack == "slowloris"))
    for h in held:
        h.start()
    time.sleep(1)

    results = []
    lock = threading.Lock()

    def probe():
        r = get("/RollingAbility")
        with lock:
            results.append(r)

    probes = []
    end = time.monotonic() + a.seconds
    while time.monotonic() < end:
        t = threading.Thread(target=probe, daemon=True)
        t.start()
        probes.append(t)
        time.sleep(1)
    for t in probes:
        t.join(70)
    served = sorted(sec for line, sec in results if line.startswith("HTTP/1.1 200"))
    print("attack %s x%d: %d GETs sent, %d answered 200%s" % (
        a.attack, a.count, len(results), len(served),
        "; latency median %.0f ms, max %.0f ms" % (served[len(served) // 2] * 1000, served[-1] * 1000) if served else ""))
    hwm1 = [l for l in open("/proc/%d/status" % gw.pid) if l.startswith("VmHWM")][0].split()[1]
    print("VmHWM %s -> %s kB; connections opened by the attack: %d" % (hwm0, hwm1, sum(h.opened for h in held)))
    start = time.monotonic()
    gw.terminate()
    try:
        rc = gw.wait(20)
    except subprocess.TimeoutExpired:
        gw.kill()
        rc = gw.wait()
    print("SIGTERM to exit during the attack: %.0f ms, exit code %d" % ((time.monotonic() - start) * 1000, rc))
    for h in held:
        h.running = False
    for s in streams:
        s.close()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
