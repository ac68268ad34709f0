#!/usr/bin/env python3
"""Runs the loopback benchmarks against a freshly started tsro-gateway and prints one table.

Called by scripts/bench (which builds first). Steps: idle cost, REST GET throughput with wrk,
then the comparison rounds (the bare UDP relay and the gateway alternately, three rounds each, at
2,000, 10,000 and 100,000 PDUs/s; medians and spread), then every step of the throughput ladder
with one PDU per datagram and with four, each step's loss reported, and peak memory. A step that
loses is run against the relay as well, to tell whose limit it is (the sender's, the relay's or
the gateway's). The gateway's reception counters are read from its periodic PDU-monitor lines
("ID: nnnn REC:nnnn ..." every 10 s) while they do not overflow.

--profile runs the stack mutex profile of the profiling build instead (bench-profile preset):
hold and wait times by holder at 10,000 and 20,000 PDUs/s, with REST POST writes beside.
--perf adds `perf stat` and `perf record` of the gateway at 10,000 PDUs/s. --rest-only runs the
REST GET throughput alone."""

import argparse
import json
import http.client
import os
import re
import statistics
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TUNNEL_PORT = 12346
REST_BASE = "http://[::1]:8780"
# (path, PDU that makes the element exist, resource listing to take the element's path from)
REST_TARGETS = [
    ("/RollingAbility/switchControls", "0x00000219:0201020200", None),  # Com Rx I-PDU 86
    # Com Rx I-PDU 85 (273 bytes, all raw 0): the direct-update DrivingRange elements; one range.
    (None, "0x00000218:" + "00" * 273, "/DrivingRange/ranges"),
]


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


def run_ns(pid):
    """Time on a CPU of all the process's threads, in ns (the scheduler's count, not clock ticks)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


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


def ratio(x, y):
    return "%.2f" % (x / y) if y > 0 else "-"


def med(values):
    return statistics.median(values) if values else 0.0


def spread(values, fmt="%.2f"):
    return (fmt + "-" + fmt) % (min(values), max(values)) if values else "-"


def us_per_pdu(r):
    return 1e6 * r["cpu_s"] / max(r["sent"], 1)


class RestWriter:
    """POSTs the rolling-ability switch, alternating its value, while a step runs (REST writes
    take the stack mutex)."""

    def __init__(self, per_second):
        self.per_second = per_second
        self.count = 0
        self.failed = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _path(self):
        conn = http.client.HTTPConnection("::1", 8780, timeout=5)
        conn.request("GET", "/RollingAbility/switchControls")
        body = conn.getresponse().read().decode()
        m = re.search(r"/RollingAbility/switchControls/[0-9a-f-]{36}", body)
        return m.group(0) if m else None

    def _run(self):
        path = self._path()
        if not path:
            return
        conn = http.client.HTTPConnection("::1", 8780, timeout=5)
        values = ["active", "notActive"]
        while not self.stop.wait(1.0 / self.per_second):
            try:
                conn.request("POST", path, body=json.dumps({"switchValue": values[self.count % 2]}),
                             headers={"Content-Type": "application/json"})
                if conn.getresponse().read() is not None:
                    self.count += 1
            except (OSError, http.client.HTTPException):
                self.failed += 1
                conn = http.client.HTTPConnection("::1", 8780, timeout=5)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(timeout=10)


PROFILE = re.compile(r'lockprofile holder="([^"]*)" number=(\d+) holds=(\d+) units=(\d+) hold_p50_us=([\d.]+) '
                     r'hold_p99_us=([\d.]+) hold_max_us=([\d.]+) hold_total_ms=([\d.]+) wait_p50_us=([\d.]+) '
                     r'wait_p99_us=([\d.]+) wait_max_us=([\d.]+)')


def take_profile(gw):
    """Asks the gateway for its profile since the last request and returns the parsed lines."""
    since = time.monotonic()
    gw.proc.send_signal(signal.SIGUSR1)
    if not gw.wait_for("lockprofile end", 10, since=since):
        raise RuntimeError("no lock profile from the gateway (is it the bench-profile build?)")
    rows, interval = [], 0.0
    for t, text in gw.texts():
        if t < since:
            continue
        m = re.search(r"lockprofile begin interval_s=([\d.]+)", text)
        if m:
            interval = float(m.group(1))
        m = PROFILE.search(text)
        if m:
            rows.append((m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))) +
                        tuple(float(x) for x in m.groups()[4:]))
    return interval, rows


def profile_main(a, build, plan, gw):
    if not gw.wait_for("lockprofile watching", 5):
        raise RuntimeError("the gateway has no lock profile: build the bench-profile preset")
    pid = gw.proc.pid
    seconds = 10 if a.quick else 30
    subprocess.run([os.path.join(build, "tools/tsro-pdu-send"), "-q", REST_TARGETS[0][1]], check=True)  # the POSTs' element
    time.sleep(0.5)
    for rate in [int(r) for r in a.profile_rates.split(",")]:
        take_profile(gw)  # starts afresh
        with RestWriter(20) as writer:
            r = run_driver(build, ["--plan", plan, "--rate", rate, "--duration", seconds, "--pid", pid])
        interval, rows = take_profile(gw)
        print()
        print("stack mutex at %d PDUs/s for %d s (sent %d, missed %d, socket drops %d, %d REST POSTs; "
              "profile over %.1f s)" % (rate, seconds, r["sent"], r["missed"], r["socket_drops"], writer.count,
                                        interval))
        print("%-52s %9s %9s %9s %9s %9s %9s %9s" % ("holder", "holds", "units", "hold p50", "hold p99", "hold max",
                                                     "wait p99", "wait max"))
        rows.sort(key=lambda x: -x[6])
        for name, number, holds, units, hp50, hp99, hmax, htotal, wp50, wp99, wmax in rows:
            label = "%s %d" % (name, number) if number else name
            print("%-52s %9d %9d %9.1f %9.1f %9.1f %9.1f %9.1f" % (label[:52], holds, units, hp50, hp99, hmax,
                                                                   wp99, wmax))
        print("(times in us; units: datagrams handled under the holds)")


def perf_main(build, plan, pid, seconds, work_dir):
    """perf stat, then perf record, of the gateway at 10,000 PDUs/s."""
    out = []
    # Software events only: tracepoints (the syscall count) need tracefs, which may not be mounted.
    stat = subprocess.Popen(["perf", "stat", "-e", "task-clock,context-switches,cpu-migrations,page-faults",
                             "-p", str(pid), "--", "sleep", str(seconds)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    time.sleep(0.2)
    r = run_driver(build, ["--plan", plan, "--rate", 10000, "--duration", seconds + 1, "--pid", pid])
    text = stat.communicate()[0]
    out.append("perf stat of the gateway at 10000 PDUs/s over %d s (sent %d):" % (seconds, r["sent"]))
    out += ["  " + line.strip() for line in text.splitlines() if line.strip() and "Performance" not in line]
    data = os.path.join(work_dir, "perf.data")
    rec = subprocess.Popen(["perf", "record", "-F", "999", "-g", "-o", data, "-p", str(pid), "--", "sleep",
                            str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run_driver(build, ["--plan", plan, "--rate", 10000, "--duration", seconds + 1, "--pid", pid])
    rec.wait()
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "dso,symbol",
                             "-g", "none", "--percent-limit", "1"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    out.append("perf record top entries (self time, >= 1 %):")
    out += ["  " + line for line in report.splitlines() if line.strip() and not line.startswith("#")][:30]
    return out


def rest_rows(build, quick):
    """REST GET on one element each: wrk against the rolling-ability switch controls and one
    DrivingRange range element; rows of the table."""
    rows = []
    for path, pdu, listing in REST_TARGETS:
        subprocess.run([os.path.join(build, "tools/tsro-pdu-send"), "-q", pdu], check=True)
        time.sleep(0.5)
        if listing:
            body = subprocess.run(["curl", "-s", "-g", REST_BASE + listing], stdout=subprocess.PIPE,
                                  text=True).stdout
            found = re.search(re.escape(listing) + r"/[0-9a-fA-F-]{36}", body)
            path = found.group(0) if found else listing + "/-"
        url = REST_BASE + path
        code = subprocess.run(["curl", "-s", "-g", "-o", "/dev/null", "-w", "%{http_code}", url],
                              stdout=subprocess.PIPE, text=True).stdout
        wrk = subprocess.run(["wrk", "-t2", "-c16", "-d%ds" % (5 if quick else 15), "--latency", url],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        rps = re.search(r"Requests/sec:\s+([\d.]+)", wrk)
        p99 = re.search(r"^\s+99%\s+(\S+)", wrk, re.M)
        non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", wrk)
        shown = listing + "/<uuid>" if listing else path
        rows.append(("REST GET %s (HTTP %s; wrk 2 threads 16 conns%s)" % (
            shown, code, ", %s non-2xx" % non2xx.group(1) if non2xx else ""),
            rps.group(1) if rps else "-", "requests/s", ""))
        rows.append(("REST GET %s p99 latency" % shown, p99.group(1) if p99 else "-", "", ""))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--quick", action="store_true", help="5 s throughput steps, one comparison round")
    ap.add_argument("--rates",
                    default="2000,5000,10000,15000,20000,30000,40000,50000,75000,100000,150000,200000,300000",
                    help="ladder with one PDU per datagram, PDUs/s ('' to skip)")
    ap.add_argument("--rates4", default="8000,20000,40000,100000,200000,400000,600000,800000,1000000",
                    help="ladder with four PDUs per datagram, PDUs/s ('' to skip)")
    ap.add_argument("--rounds", type=int, default=3, help="relay/gateway rounds of the comparison")
    ap.add_argument("--profile", action="store_true", help="stack mutex profile only (bench-profile build)")
    ap.add_argument("--profile-rates", default="10000,20000")
    ap.add_argument("--perf", action="store_true", help="perf stat and perf record at 10000 PDUs/s")
    ap.add_argument("--work-dir", default="/tmp/tsro-bench")
    ap.add_argument("--rest-only", action="store_true", help="only the REST GET throughput (wrk)")
    a = ap.parse_args()
    build = os.path.abspath(a.build_dir)
    os.makedirs(a.work_dir, exist_ok=True)
    plan = os.path.join(a.work_dir, "plan.txt")
    routes = write_plan(plan)
    step_s = 5 if a.quick else 30
    idle_s = 5 if a.quick else 20
    rounds = 1 if a.quick else a.rounds
    relay_path = os.path.join(build, "bench/udp_relay")
    rows = []  # (figure, value, unit, ratio to relay)
    notes = []

    load_start = open("/proc/loadavg").read().split()[:3]
    gw = Gateway(os.path.join(build, "core/tsro-gateway"), os.path.join(a.work_dir, "gateway.log"))
    try:
        if not gw.wait_for("TcpIp_MainFunction thread started", 15):
            raise RuntimeError("tsro-gateway did not start (see %s/gateway.log)" % a.work_dir)
        pid = gw.proc.pid
        mapped = {int(m.group(1)) for _, t in gw.texts() for m in [re.search(r"PDU Id: (\d+)", t)] if m}
        time.sleep(2)
        if a.profile:
            profile_main(a, build, plan, gw)
            return 0
        if a.rest_only:
            for figure, value, unit, _ in rest_rows(build, a.quick):
                print("%-60s  %14s  %s" % (figure, value, unit))
            return 0

        # Idle: the 10 ms main loop, the timers, SD offers; no traffic. Beside it, over the same
        # window, a process that only sleeps 10 ms at a time: what the loop's wake-ups alone cost
        # on this machine, read the same two ways (clock ticks, and the scheduler's run time).
        floor = subprocess.Popen([os.path.join(build, "bench/sleep_floor"), str(idle_s + 5)],
                                 stdout=subprocess.DEVNULL)
        time.sleep(0.5)
        c0, r0, f0, g0, t0 = cpu_seconds(pid), run_ns(pid), cpu_seconds(floor.pid), run_ns(floor.pid), time.monotonic()
        time.sleep(idle_s)
        wall = time.monotonic() - t0
        idle_pct = 100.0 * (cpu_seconds(pid) - c0) / wall
        idle_run_pct = 100.0 * (run_ns(pid) - r0) / 1e9 / wall
        floor_pct = 100.0 * (cpu_seconds(floor.pid) - f0) / wall
        floor_run_pct = 100.0 * (run_ns(floor.pid) - g0) / 1e9 / wall
        floor.kill()
        floor.wait()
        rows.append(("CPU use, no traffic (10 ms main loop)", "%.2f" % idle_pct, "% of a core", ""))
        rows.append(("  the same from the scheduler's run time", "%.3f" % idle_run_pct, "% of a core", ""))
        rows.append(("  a bare 10 ms sleep loop, same window: ticks / run time", "%.2f / %.3f" % (
            floor_pct, floor_run_pct), "% of a core", ""))

        rows += rest_rows(build, a.quick)

        if a.perf:
            notes += perf_main(build, plan, pid, 5 if a.quick else 15, a.work_dir)

        # Comparison: relay and gateway alternately, the same driver, plan and rate.
        for rate, run_args in [(2000, ["--count", 10000]), (10000, ["--duration", 5 if a.quick else 10]),
                               (100000, ["--duration", 5 if a.quick else 10])]:
            gws, rels = [], []
            for _ in range(rounds):
                rels.append(run_driver(build, ["--plan", plan, "--rate", rate] + run_args + ["--relay", relay_path]))
                gws.append(run_driver(build, ["--plan", plan, "--rate", rate] + run_args + ["--pid", pid]))
            g_cpu, r_cpu = [us_per_pdu(r) for r in gws], [us_per_pdu(r) for r in rels]
            g50, r50 = [r["p50_us"] for r in gws], [r["p50_us"] for r in rels]
            g99, r99 = [r["p99_us"] for r in gws], [r["p99_us"] for r in rels]
            tag = "at %d/s (%d rounds" % (rate, rounds)
            rows.append(("CPU per PDU %s; relay %.2f, spread %s)" % (tag, med(r_cpu), spread(r_cpu)),
                         "%.2f" % med(g_cpu), "us", ratio(med(g_cpu), med(r_cpu))))
            rows.append(("  gateway spread", spread(g_cpu), "us", ""))
            rows.append(("latency p50 %s; relay %.1f, spread %s)" % (tag, med(r50), spread(r50, "%.0f")),
                         "%.1f" % med(g50), "us", ratio(med(g50), med(r50))))
            rows.append(("latency p99 %s; relay %.1f, spread %s)" % (tag, med(r99), spread(r99, "%.0f")),
                         "%.1f" % med(g99), "us", ratio(med(g99), med(r99))))
            rows.append(("  gateway p50 / p99 spread", "%s / %s" % (spread(g50, "%.0f"), spread(g99, "%.0f")),
                         "us", ""))
            rows.append(("  added latency p99 (gateway - relay, medians)", "%.1f" % (med(g99) - med(r99)), "us", ""))
            rows.append(("  notifications missed, gateway / relay (sum of rounds)",
                         "%d / %d" % (sum(r["missed"] for r in gws), sum(r["missed"] for r in rels)),
                         "of %d" % sum(r["expected"] for r in gws), ""))
            if rate == 2000:
                rows.append(("CPU use at 2000 PDUs/s", "%.2f" % med([100.0 * r["cpu_s"] / r["wall_s"] for r in gws]),
                             "% of a core", ""))

        # Throughput ladders: every step is run; a step passes when the stack received every PDU
        # (while the monitor's counters do not overflow), no socket dropped one, every tracked
        # notification arrived and the sender kept the rate.
        ladders = [(per, rates) for per, rates in [(1, a.rates), (4, a.rates4)] if rates]
        mark = flush_monitor(gw, time.monotonic())
        for per, rates in ladders:
            highest = None
            print("ladder, %d PDU%s per datagram, %d s steps:" % (per, "s" if per > 1 else "", step_s), flush=True)
            for rate in [int(x) for x in rates.split(",")]:
                common = ["--plan", plan, "--rate", rate, "--duration", step_s, "--pdus-per-datagram", per]
                r = run_driver(build, common + ["--pid", pid])
                end = time.monotonic()
                nxt = flush_monitor(gw, end)
                received, overflow = monitor_received(gw.texts(), mark, nxt)
                mark = nxt
                expected_rx = sum(n for h, n in r["sent_by_header"].items() if routes.get(h) in mapped)
                achieved = r["sent"] / r["seconds"]
                counted = "counter overflow" if overflow else "%d of %d" % (received, expected_rx)
                ok = (r["send_errors"] == 0 and r["missed"] == 0 and r["socket_drops"] == 0 and
                      (overflow or received == expected_rx) and achieved >= 0.97 * rate)
                line = ("step %7d/s: sent %d (%.0f/s), stack received %s mapped, socket drops %d, tracked %d/%d, "
                        "CPU %.2f us/PDU, %.1f %% of a core" % (
                            rate, r["sent"], achieved, counted, r["socket_drops"], r["matched"], r["expected"],
                            us_per_pdu(r), 100.0 * r["cpu_s"] / r["wall_s"]))
                if ok:
                    highest = (rate, r)
                    line += " -> ok"
                else:
                    # Whose limit: the same step against the relay.
                    rel = run_driver(build, common + ["--relay", relay_path])
                    rel_ok = rel["missed"] == 0 and rel["socket_drops"] == 0 and rel["send_errors"] == 0
                    who = ("sender" if achieved < 0.97 * rate or rel["sent"] / rel["seconds"] < 0.97 * rate
                           else "relay too" if not rel_ok else "gateway")
                    line += " -> LOSS (relay: sent %.0f/s, drops %d, missed %d: limit %s)" % (
                        rel["sent"] / rel["seconds"], rel["socket_drops"], rel["missed"], who)
                print(line, flush=True)
                notes.append(line)
            if highest:
                rows.append(("highest rate without loss, %d PDU%s/datagram, %d s" % (per, "s" if per > 1 else "",
                                                                                    step_s),
                             "%d" % highest[0], "PDUs/s", ""))
                rows.append(("  CPU use there", "%.1f" % (100.0 * highest[1]["cpu_s"] / highest[1]["wall_s"]),
                             "% of a core", ""))
            else:
                rows.append(("highest rate without loss, %d PDU%s/datagram" % (per, "s" if per > 1 else ""), "none",
                             "PDUs/s", ""))
        rows.append(("peak resident memory (VmHWM)", "%.1f" % (vm_hwm_kib(pid) / 1024.0), "MiB", ""))
    finally:
        rc = gw.stop()
        load_end = open("/proc/loadavg").read().split()[:3]
        print("load average at start %s, at end %s; nproc %d; gateway exit code %s" % (
            " ".join(load_start), " ".join(load_end), os.cpu_count(), rc))

    width = max(len(r[0]) for r in rows)
    print()
    print("%-*s  %14s  %-12s  %s" % (width, "figure", "value", "unit", "ratio to relay"))
    print("-" * (width + 46))
    for fig, val, unit, rat in rows:
        print("%-*s  %14s  %-12s  %s" % (width, fig, val, unit, rat))
    print()
    for line in notes:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
