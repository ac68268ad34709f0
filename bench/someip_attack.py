#!/usr/bin/env python3
"""A hostile SOME/IP client, for measured figures (not a test: the assertions are in
tests/system/someip_hostile_client_test.cpp). Runs the gateway at GATEWAY in a network namespace of
its own (with fd00::2 and fd00::3 on its loopback) and attacks it:

  flood      64,000-byte datagrams of 4,000 AllWheelDrive Gets each to the service port, as fast
             as one socket takes them, for --seconds; a legitimate client at [::1] sends one Get a
             second (1 s time-out) during the flood and 5 after it. Prints the Gets answered,
             VmRSS and VmHWM before and after; with --sigterm, SIGTERM comes at the end of the
             flood, while it still runs, and the time to the exit is printed.
  subscribe  a legitimate subscriber at [::1] subscribes AllWheelDrive's event group 1, then
             --pdus changes of its value go through the tunnel at --rate a second, before and after
             500 sockets at [fd00::2] send 10 SubscribeEventgroup entries each (TTL 0xFFFFFF, each
             with its own endpoint option at fd00::2). Prints the Acks and Nacks, the notifications
             the legitimate subscriber got, the gateway's CPU time per PDU and the transmit I-PDUs
             a second (at the tunnel peer [::1]:12345), and whether a fresh subscriber is acked.

Usage: bench/someip_attack.py GATEWAY flood [--seconds 30] [--sigterm]
       bench/someip_attack.py GATEWAY subscribe [--pdus 10000] [--rate 1000]"""
import argparse
import multiprocessing
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

SD = ("::1", 30490)
SERVICE = ("::1", 30501)
TUNNEL = ("::1", 12346)
TUNNEL_PEER = ("::1", 12345)
AWD = 0x4001
AWD_PDU = 0x00010015  # Rx I-PDU 36, 8 bytes; byte 2 is the AllWheelDrive value


def message(service, method, payload=b"", mtype=0x00, session=1, client=0x7777):
    return struct.pack(">HHIHHBBBB", service, method, 8 + len(payload), client, session, 1, 1, mtype, 0) + payload


def parse(datagram):
    at, out = 0, []
    while at + 16 <= len(datagram):
        service, method, length, client, session, _, _, mtype, rc = struct.unpack_from(">HHIHHBBBB", datagram, at)
        out.append((service, method, session, mtype, rc, datagram[at + 16:at + 8 + length]))
        at += 8 + length
    return out


def subscribe_message(entries, session=1):
    """entries: (eventgroup, ttl, endpoint address, endpoint port) each with its own option."""
    e = b""
    o = b""
    for i, (group, ttl, address, port) in enumerate(entries):
        e += bytes([0x06, i, 0, 0x10]) + struct.pack(">HHB", AWD, 1, 1) + struct.pack(">I", ttl)[1:] + \
            bytes([0, 0]) + struct.pack(">H", group)
        o += struct.pack(">HBB", 0x15, 0x06, 0) + socket.inet_pton(socket.AF_INET6, address) + \
            bytes([0, 0x11]) + struct.pack(">H", port)
    payload = bytes([0xC0, 0, 0, 0]) + struct.pack(">I", len(e)) + e + struct.pack(">I", len(o)) + o
    return message(0xFFFF, 0x8100, payload, mtype=0x02, session=session, client=0)


def acks(datagram):
    """(acks, nacks) of the SD message in `datagram`."""
    a = n = 0
    for service, method, _, _, _, payload in parse(datagram):
        if service != 0xFFFF or len(payload) < 8:
            continue
        length = struct.unpack_from(">I", payload, 4)[0]
        for at in range(8, 8 + length, 16):
            if payload[at] == 0x07:
                ttl = int.from_bytes(payload[at + 9:at + 12], "big")
                a, n = (a + 1, n) if ttl else (a, n + 1)
    return a, n


class Gateway:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(30):
            sys.exit("the gateway did not start")
        time.sleep(0.5)

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace")
            if len(self.lines) < 200000:
                self.lines.append(line)
            if "All TeKa services are provided" in line:
                self.ready.set()

    def status(self, field):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) // 1024  # MiB
        return None

    def cpu_s(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = "killed after 30 s"
        return time.monotonic() - start, code


def flooder(stop):
    s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    s.bind(("::1", 0))
    datagram = b"".join(message(AWD, 0x0001, session=1 + i, client=0x6666) for i in range(4000))
    sent = 0
    while not stop.is_set():
        for _ in range(100):
            try:
                s.sendto(datagram, SERVICE)
                sent += 1
            except OSError:
                pass
    print("flood: %d datagrams of %d bytes" % (sent, len(datagram)), flush=True)


def get(client, session, timeout=1.0):
    client.sendto(message(AWD, 0x0001, session=session), SERVICE)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        client.settimeout(max(deadline - time.monotonic(), 0.001))
        try:
            data = client.recv(65536)
        except socket.timeout:
            break
        if any(m[2] == session and m[3] == 0x80 for m in parse(data)):
            return True
    return False


def flood(args):
    gw = Gateway(args.gateway)
    client = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    client.bind(("::1", 0))
    peer = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    peer.bind(TUNNEL_PEER)
    tx_stop, tx = threading.Event(), [0]
    tx_thread = threading.Thread(target=counting, args=(peer, tx_stop, tx, tunnel_pdu_count))
    tx_thread.start()
    time.sleep(3)
    print("before: VmRSS %d MiB, VmHWM %d MiB, a Get answered: %s, %.0f transmit I-PDUs/s" %
          (gw.status("VmRSS"), gw.status("VmHWM"), get(client, 1), tx[0] / 3.0))
    tx[0] = 0
    stop = multiprocessing.Event()
    attacker = multiprocessing.Process(target=flooder, args=(stop,))
    attacker.start()
    start = time.monotonic()
    answered, first = 0, None
    for i in range(args.seconds):
        sent = time.monotonic()
        if get(client, 100 + i):
            answered += 1
            first = first if first is not None else sent - start
        time.sleep(max(0.0, start + i + 1 - time.monotonic()))
    hwm = gw.status("VmHWM")
    tx_stop.set()
    tx_thread.join()
    print("during: %.0f transmit I-PDUs/s" % (tx[0] / (time.monotonic() - start)))
    if args.sigterm:
        took, code = gw.stop()
        stop.set()
        attacker.join()
        print("during: %d of %d Gets answered, the first after %s s; VmHWM %d MiB" %
              (answered, args.seconds, "%.1f" % first if first is not None else "-", hwm))
        print("SIGTERM during the flood: exit after %.2f s, exit code %s" % (took, code))
        return
    stop.set()
    attacker.join()
    print("during: %d of %d Gets answered, the first after %s s" %
          (answered, args.seconds, "%.1f" % first if first is not None else "-"))
    time.sleep(1)
    after = sum(get(client, 1000 + i, 2.0) for i in range(5))
    print("after: %d of 5 Gets answered; VmRSS %d MiB, VmHWM %d MiB" % (after, gw.status("VmRSS"), gw.status("VmHWM")))
    took, code = gw.stop()
    print("SIGTERM after the flood: exit after %.2f s, exit code %s" % (took, code))


def counting(sock, stop, counter, count):
    """Adds count(datagram) to counter[0] for every datagram until stop is set."""
    sock.settimeout(0.1)
    while not stop.is_set():
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        counter[0] += count(data)


def notification_count(data):
    return sum(1 for m in parse(data) if m[1] == 0x8001)


def tunnel_pdu_count(data):
    count, at = 0, 0
    while at + 8 <= len(data):
        count += 1
        at += 8 + struct.unpack_from(">I", data, at + 4)[0]
    return count


def drain(sock):
    sock.setblocking(False)
    try:
        while True:
            sock.recv(65536)
    except BlockingIOError:
        pass


def pdu_run(gw, legit, tunnel, peer, pdus, rate, label):
    drain(peer)  # what came between two runs
    stop = threading.Event()
    got, tx = [0], [0]
    threads = [threading.Thread(target=counting, args=(legit, stop, got, notification_count)),
               threading.Thread(target=counting, args=(peer, stop, tx, tunnel_pdu_count))]
    for t in threads:
        t.start()
    cpu = gw.cpu_s()
    start = time.monotonic()
    for i in range(pdus):
        tunnel.sendto(struct.pack(">II", AWD_PDU, 8) + bytes([0, 0, 0x10 + i % 2, 0, 0, 0, 0, 0]), TUNNEL)
        time.sleep(max(0.0, start + (i + 1) / rate - time.monotonic()))
    span = time.monotonic() - start
    cpu = gw.cpu_s() - cpu
    time.sleep(0.5)
    stop.set()
    for t in threads:
        t.join()
    print("%s: %d of %d notifications, %.3f ms CPU per PDU, %.0f transmit I-PDUs/s" %
          (label, got[0], pdus, 1000.0 * cpu / pdus, tx[0] / (span + 0.5)), flush=True)


def subscribe(args):
    gw = Gateway(args.gateway)
    peer = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    peer.bind(TUNNEL_PEER)
    tunnel = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    tunnel.bind(("::1", 0))
    legit = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    legit.bind(("::1", 0))
    legit.sendto(subscribe_message([(1, 30, "::1", legit.getsockname()[1])]), SD)
    legit.settimeout(2)
    print("legitimate subscriber: Ack, Nack", acks(legit.recv(65536)))
    pdu_run(gw, legit, tunnel, peer, args.pdus, args.rate, "without the attack")
    legit.sendto(subscribe_message([(1, 30, "::1", legit.getsockname()[1])], 2), SD)  # renewal
    sockets = []
    for i in range(500):
        s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        s.bind(("fd00::2", 0))
        s.setblocking(False)
        sockets.append(s)
        s.sendto(subscribe_message([(1, 0xFFFFFF, "fd00::2", 20000 + 10 * i + k) for k in range(10)]), SD)
        if i % 10 == 9:
            time.sleep(0.002)
    time.sleep(1)
    total = [0, 0]
    for s in sockets:
        while True:
            try:
                a, n = acks(s.recv(65536))
            except BlockingIOError:
                break
            total[0] += a
            total[1] += n
    print("attack: 5000 subscriptions from 500 ports at fd00::2: %d Acks, %d Nacks" % tuple(total))
    pdu_run(gw, legit, tunnel, peer, args.pdus, args.rate, "after the attack")
    fresh = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    fresh.bind(("fd00::3", 0))
    fresh.sendto(subscribe_message([(1, 30, "fd00::3", fresh.getsockname()[1])]), SD)
    fresh.settimeout(2)
    try:
        print("a fresh subscriber at fd00::3 after the attack: Ack, Nack", acks(fresh.recv(65536)))
    except socket.timeout:
        print("a fresh subscriber at fd00::3 after the attack: no answer")
    took, code = gw.stop()
    print("SIGTERM: exit after %.2f s, exit code %s" % (took, code))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("gateway")
    parser.add_argument("attack", choices=["flood", "subscribe"])
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--sigterm", action="store_true")
    parser.add_argument("--pdus", type=int, default=10000)
    parser.add_argument("--rate", type=int, default=1000)
    args = parser.parse_args()
    if os.environ.get("TSRO_HOSTILE_NAMESPACE") != "1":
        script = "ip link set lo up && ip -6 addr add fd00::2/128 dev lo nodad && " \
                 "ip -6 addr add fd00::3/128 dev lo nodad && exec \"$@\""
        env = dict(os.environ, TSRO_HOSTILE_NAMESPACE="1", PATH=os.environ["PATH"] + ":/usr/sbin:/sbin")
        os.execvpe("unshare", ["unshare", "-rn", "sh", "-c", script, "sh", sys.executable] + sys.argv, env)
    {"flood": flood, "subscribe": subscribe}[args.attack](args)


if __name__ == "__main__":
    main()
