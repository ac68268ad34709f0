#!/usr/bin/env python3
"""Runs the loopback benchmarks against a freshly started tsro-gateway and prints one table.

Called by scripts/bench (which builds first). Steps: idle cost, latency at the nominal rate,
the same against the bare UDP relay, REST GET throughput with wrk, then the PDU rate stepped up
until the process loses a PDU, and peak memory. The gateway's reception counters are read from
its periodic PDU-monitor lines ("ID: nnnn REC:nnnn ..." every 10 s)."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TUNNEL_PORT = 12346
REST_URL = "http://[::1]:8780/RollingAbility/switchControls"
REST_PDU = "0x00000219:0201020200"  # Com Rx I-PDU 86: makes the rolling-ability elements exist


def write_plan(path):
    """Every receive I-PDU of the PDU table (the communication matrix): header id and length."""
    with open(os.path.join(ROOT, "classic_stack/config/com_matrix.json")) as f:
        rx_ipdus = json.load(f)["rx_ipdus"]
    lengths = {p["id"]: p["length"] for p in rx_ipdus}
    routes = {int(p["header"], 16): p["id"] for p in rx_ipdus}
    with open(path, "w") as f:
        for header, com_id in sorted(routes.items()):
            f.write("0x%08x %d  # Com Rx I-PDU %d\n" % (header, lengths[com_id], com_id))
    return routes  # header id -> Com I-PDU id


class Gateway:
    def __init__(self, path, log_path):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        self.lines = []  # (arrival time, text)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            self.log.write(line)
            with self.lock:
                self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait_for(self, fragments, timeout, since=0.0):
        if isinstance(fragments, str):
            fragments = [fragments]
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if any(f in text and t >= since for t, text in self.lines for f in fragments):
                    return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def texts(self):
        with self.lock:
            return list(self.lines)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def vm_hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def udp_drops(port):
    """Drops of the UDP/IPv6 socket bound to `port` (receive buffer overflows)."""
    with open("/proc/net/udp6") as f:
        next(f)
        for line in f:
            cols = line.split()
            if int(cols[1].rsplit(":", 1)[1], 16) == port:
                return int(cols[-1])
    return 0


def run_driver(build, args):
    cmd = [os.path.join(build, "bench/latency_bench")] + [str(a) for a in args]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600)
    result, sent = {}, {}
    for line in out.stdout.splitlines():
        if line.startswith("RESULT "):
            for pair in line.split()[1:]:
                k, v = pair.split("=", 1)
                result[k] = v if k == "mode" else float(v)
        elif line.startswith("SENT"):
            for pair in line.split()[1:]:
                k, v = pair.split("=")
                sent[int(k, 16)] = int(v)
    if not result:
        sys.stderr.write(out.stdout + out.stderr)
        raise RuntimeError("latency_bench failed: " + " ".join(cmd))
    if out.stderr.strip():
        sys.stderr.write(out.stderr)
    result["sent_by_header"] = sent
    return result


REC = re.compile(r"ID: (\d{4}) REC:(\d{4}|----)")


def monitor_received(lines, since, until):
    """Receptions counted by the gateway in the monitor lines that arrived in [since, until)."""
    total, overflow = 0, False
    for t, text in lines:
        if since <= t < until and " PMon " in text:
            for m in REC.finditer(text):
                if m.group(2) == "----":
                    overflow = True
                else:
                    total += int(m.group(2))
    return total, overflow


def flush_monitor(gw, after):
    """Waits for the first monitor print after `after` and returns the time once it is complete."""
    if not gw.wait_for([" REC:", "no Pdu's have been received"], 12.0, since=after):
        raise RuntimeError("no PDU monitor line from the gateway")
    time.sleep(0.5)
    return time.monotonic()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--quick", action="store_true", help="5 s throughput steps, shorter idle window")
    ap.add_argument("--rates", default="2000,5000,10000,15000,20000,30000,40000,50000,75000,100000")
    ap.add_argument("--work-dir", default="/tmp/tsro-bench")
    a = ap.parse_args()
    build = os.path.abspath(a.build_dir)
    os.makedirs(a.work_dir, exist_ok=True)
    plan = os.path.join(a.work_dir, "plan.txt")
    routes = write_plan(plan)
    step_s = 5 if a.quick else 30
    idle_s = 5 if a.quick else 20
    rows = []  # (figure, value, unit, ratio to relay)

    load_start = open("/proc/loadavg").read().split()[:3]
    gw = Gateway(os.path.join(build, "core/tsro-gateway"), os.path.join(a.work_dir, "gateway.log"))
    try:
        if not gw.wait_for("TcpIp_MainFunction thread started", 15):
            raise RuntimeError("tsro-gateway did not start (see %s/gateway.log)" % a.work_dir)
        pid = gw.proc.pid
        mapped = {int(m.group(1)) for _, t in gw.texts() for m in [re.search(r"PDU Id: (\d+)", t)] if m}
        time.sleep(2)

        # Idle: the 10 ms main loop, the timers, SD offers; no traffic.
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(idle_s)
        idle_pct = 100.0 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)

        # Nominal load: latency over 10,000 PDUs at 2,000/s, then the relay with the same driver.
        nominal = run_driver(build, ["--plan", plan, "--rate", 2000, "--count", 10000, "--pid", pid])
        relay = run_driver(build, ["--plan", plan, "--rate", 2000, "--count", 10000,
                                   "--relay", os.path.join(build, "bench/udp_relay")])
        nominal_pct = 100.0 * nominal["cpu_s"] / nominal["wall_s"]
        gw_us = 1e6 * nominal["cpu_s"] / nominal["sent"]
        relay_us = 1e6 * relay["cpu_s"] / relay["sent"]

        def ratio(x, y):
            return "%.1f" % (x / y) if y > 0 else "-"

        rows.append(("latency p50 (%d PDUs at 2000/s, %d matched)" % (nominal["sent"], nominal["matched"]),
                     "%.1f" % nominal["p50_us"], "us", ratio(nominal["p50_us"], relay["p50_us"])))
        rows.append(("latency p99", "%.1f" % nominal["p99_us"], "us", ratio(nominal["p99_us"], relay["p99_us"])))
        rows.append(("latency max", "%.1f" % nominal["max_us"], "us", ratio(nominal["max_us"], relay["max_us"])))
        rows.append(("notifications missed at 2000/s", "%d" % nominal["missed"], "of %d" % nominal["expected"], ""))
        rows.append(("CPU per PDU at 2000/s", "%.2f" % gw_us, "us", ratio(gw_us, relay_us)))
        rows.append(("relay latency p50 / p99 / max", "%.1f / %.1f / %.1f" % (relay["p50_us"], relay["p99_us"], relay["max_us"]),
                     "us", "1.0"))
        rows.append(("relay CPU per PDU at 2000/s", "%.2f" % relay_us, "us", "1.0"))
        rows.append(("CPU use, no traffic (10 ms main loop)", "%.2f" % idle_pct, "% of a core", ""))
        rows.append(("CPU use at 2000 PDUs/s", "%.2f" % nominal_pct, "% of a core", ""))

        # REST GET on one element: wrk against the rolling-ability switch controls.
        subprocess.run([os.path.join(build, "tools/tsro-pdu-send"), "-q", REST_PDU], check=True)
        time.sleep(0.5)
        code = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", REST_URL],
                              stdout=subprocess.PIPE, text=True).stdout
        wrk = subprocess.run(["wrk", "-t2", "-c16", "-d%ds" % (5 if a.quick else 15), "--latency", REST_URL],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        rps = re.search(r"Requests/sec:\s+([\d.]+)", wrk)
        p99 = re.search(r"^\s+99%\s+(\S+)", wrk, re.M)
        non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", wrk)
        rows.append(("REST GET %s (HTTP %s; wrk 2 threads 16 conns%s)" % (
            REST_URL.split("8780")[1], code, ", %s non-2xx" % non2xx.group(1) if non2xx else ""),
            rps.group(1) if rps else "-", "requests/s", ""))
        rows.append(("REST GET p99 latency", p99.group(1) if p99 else "-", "", ""))

        # Throughput: step the rate up; a step passes when every PDU was received by the stack,
        # no socket dropped one and every tracked notification arrived.
        mark = flush_monitor(gw, time.monotonic())
        sustained = None
        for rate in [int(r) for r in a.rates.split(",")]:
            drops0 = udp_drops(TUNNEL_PORT)
            r = run_driver(build, ["--plan", plan, "--rate", rate, "--duration", step_s, "--pid", pid])
            end = time.monotonic()
            drops = udp_drops(TUNNEL_PORT) - drops0
            nxt = flush_monitor(gw, end)
            received, overflow = monitor_received(gw.texts(), mark, nxt)
            mark = nxt
            expected_rx = sum(n for h, n in r["sent_by_header"].items() if routes.get(h) in mapped)
            achieved = r["sent"] / r["seconds"]
            ok = (r["send_errors"] == 0 and r["missed"] == 0 and drops == 0 and not overflow and received == expected_rx
                  and achieved >= 0.97 * rate)
            print("step %6d/s: sent %d (%.0f/s), stack received %d of %d mapped%s, socket drops %d, tracked %d/%d, "
                  "CPU %.2f us/PDU -> %s" % (rate, r["sent"], achieved, received, expected_rx,
                                            " (counter overflow)" if overflow else "", drops, r["matched"], r["expected"],
                                            1e6 * r["cpu_s"] / max(r["sent"], 1), "ok" if ok else "LOSS"), flush=True)
            if not ok:
                break
            sustained = (rate, r)
        if sustained:
            rate, r = sustained
            gw_tp_us = 1e6 * r["cpu_s"] / r["sent"]
            rel = run_driver(build, ["--plan", plan, "--rate", rate, "--duration", step_s,
                                     "--relay", os.path.join(build, "bench/udp_relay")])
            rel_us = 1e6 * rel["cpu_s"] / rel["sent"]
            rows.append(("highest rate sustained %d s without loss" % step_s, "%d" % rate, "PDUs/s", ""))
            rows.append(("CPU per PDU at %d/s" % rate, "%.2f" % gw_tp_us, "us", ratio(gw_tp_us, rel_us)))
            rows.append(("relay CPU per PDU at %d/s (missed %d)" % (rate, rel["missed"]), "%.2f" % rel_us, "us", "1.0"))
            rows.append(("CPU use at %d/s" % rate, "%.1f" % (100.0 * r["cpu_s"] / r["wall_s"]), "% of a core", ""))
        else:
            rows.append(("highest rate sustained %d s without loss" % step_s, "none", "PDUs/s", ""))
        rows.append(("peak resident memory (VmHWM)", "%.1f" % (vm_hwm_kib(pid) / 1024.0), "MiB", ""))
    finally:
        rc = gw.stop()
    load_end = open("/proc/loadavg").read().split()[:3]

    width = max(len(r[0]) for r in rows)
    print()
    print("%-*s  %14s  %-12s  %s" % (width, "figure", "value", "unit", "ratio to relay"))
    print("-" * (width + 46))
    for fig, val, unit, rat in rows:
        print("%-*s  %14s  %-12s  %s" % (width, fig, val, unit, rat))
    print()
    print("load average at start %s, at end %s; nproc %d; gateway exit code %s" % (
        " ".join(load_start), " ".join(load_end), os.cpu_count(), rc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
