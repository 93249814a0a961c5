#!/usr/bin/env python3
"""Reads the benchmarks' JSON results, prints each figure beside its target and writes
docs/performance.md. Reports only: a figure off its target is shown as such, never an error."""

import argparse
import json
import os
import statistics
import sys


def load(results, name):
    path = os.path.join(results, name + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return None


def runs(benchmarks, prefix):
    """The iteration runs (not the aggregates) whose name starts with prefix."""
    return [b for b in benchmarks or [] if b.get("run_type", "iteration") == "iteration"
            and b.get("name", "").startswith(prefix)]


def error_of(found):
    for b in found:
        if b.get("error_occurred"):
            return b.get("error_message", "failed")
    return None


def median(found, key):
    values = [b[key] for b in found if key in b]
    return statistics.median(values) if values else None


class Report:
    def __init__(self):
        self.rows = []  # (figure, value text, target text, within target: True/False/None)

    def add(self, figure, value, target="", within=None):
        self.rows.append((figure, value, target, within))

    def section(self, title):
        self.rows.append((title, None, None, None))


def verdict(within):
    return {True: "yes", False: "no", None: ""}[within]


def fmt(value, unit, digits=2):
    return "not measured" if value is None else f"{value:.{digits}f} {unit}".strip()


def exchange(report, results):
    report.section("1. Exchange overhead: SendAndReceiveAS of \"HOME\\r\" against write + poll + read, one pty pair, interleaved")
    found = runs(load(results, "exchange"), "BM_ExchangeAgainstFloor")
    err = error_of(found) if found else "no result"
    if err:
        report.add("exchange", err)
        return
    report.add("floor (write, poll + read: 3 system calls): median", fmt(median(found, "floor_us_p50"), "us", 1))
    report.add("floor: p99", fmt(median(found, "floor_us_p99"), "us", 1))
    report.add("floor with the drain's FIONREAD first (4 calls): median",
               fmt(median(found, "drained_floor_us_p50"), "us", 1))
    report.add("SendAndReceiveAS (3 system calls: ioctl, write, a read that waits; strace in ExchangeCostTest): median",
               fmt(median(found, "module_us_p50"), "us", 1))
    report.add("SendAndReceiveAS: p99", fmt(median(found, "module_us_p99"), "us", 1))
    ratio = median(found, "ratio_p50")
    report.add("ratio of the medians", fmt(ratio, "", 3), "at most 1.01", ratio is not None and ratio <= 1.01)
    report.add("ratio of the p99s", fmt(median(found, "ratio_p99"), "", 3))
    report.add("the drain alone: drained floor to floor", fmt(median(found, "drained_ratio_p50"), "", 3))
    report.add("the module's own part: SendAndReceiveAS to drained floor",
               fmt(median(found, "module_to_drained_p50"), "", 3))
    per_round = ", ".join(f"{b['ratio_p50']:.3f}" for b in found if "ratio_p50" in b)
    report.add(f"ratio of the medians, each of {len(found)} rounds", per_round)


def tcp_exchange(report, results):
    report.section("1b. Exchange over tcp:// on the loopback address against a plain socket round trip, interleaved")
    found = runs(load(results, "exchange"), "BM_TcpExchangeAgainstFloor")
    err = error_of(found) if found else "no result"
    if err:
        report.add("tcp exchange", err)
        return
    report.add("socket round trip (send, poll + receive): median", fmt(median(found, "floor_us_p50"), "us", 1))
    report.add("socket round trip with the drain's receive first: median",
               fmt(median(found, "drained_floor_us_p50"), "us", 1))
    report.add("SendAndReceiveAS over tcp://: median", fmt(median(found, "module_us_p50"), "us", 1))
    report.add("SendAndReceiveAS over tcp://: p99", fmt(median(found, "module_us_p99"), "us", 1))
    ratio = median(found, "ratio_p50")
    report.add("ratio of the medians", fmt(ratio, "", 3))
    report.add("the module's own part: SendAndReceiveAS to drained round trip",
               fmt(median(found, "module_to_drained_p50"), "", 3))


def line_limit(report, results):
    report.section("2. A whole injection against the line's limit (a responder paced at 9600 baud both ways, rack, tray, rinse, zero dwell)")
    found = runs(load(results, "linelimit"), "BM_InjectionAt9600Baud")
    err = error_of(found) if found else "no result"
    if err:
        report.add("injection", err)
        return
    b = found[0]
    report.add("injection: median", fmt(b.get("injection_ms_p50"), "ms", 1))
    report.add("bytes on the line, both ways", f"{b.get('bytes', 0):.0f}")
    report.add("their time on the wire (10 bits a byte)", fmt(b.get("wire_ms"), "ms", 1))
    report.add("waits of the sequence (pulse 1000 ms, two 0 s Timers of one 10 ms step)", fmt(b.get("waits_ms"), "ms", 0))
    ratio = b.get("ratio_p50")
    report.add("ratio to wire + waits: median", fmt(ratio, "", 3), "at most 1.02", ratio is not None and ratio <= 1.02)
    report.add("ratio: worst", fmt(b.get("ratio_max"), "", 3))


def timer(report, results):
    report.section("3. Timer: overshoot past the time asked, and processor time while waiting")
    benchmarks = load(results, "timer")
    for seconds in (0, 1, 2):
        found = runs(benchmarks, f"BM_TimerOvershoot/{seconds}/")
        err = error_of(found) if found else "no result"
        if err:
            report.add(f"Timer({seconds})", err)
            continue
        b = found[0]
        over = b.get("overshoot_ms_p50")
        late = b.get("late_ms_p50")
        if seconds == 0:
            report.add("Timer(0) overshoot: median", fmt(over, "ms", 2), "one 10 ms step, by definition")
            report.add("Timer(0) past its step: median", fmt(late, "ms", 2), "under 0.5 ms",
                       late is not None and late < 0.5)
        else:
            report.add(f"Timer({seconds}) overshoot: median", fmt(over, "ms", 2), "under 0.5 ms",
                       over is not None and over < 0.5)
        report.add(f"Timer({seconds}) overshoot: p99 ({b.get('iterations', 0)} waits)", fmt(b.get("overshoot_ms_p99"), "ms", 2))
        cpu = b.get("cpu_pct")
        report.add(f"Timer({seconds}) processor time", fmt(cpu, "% of the wait", 3), "below 1 %",
                   cpu is not None and cpu < 1.0)
    floor = runs(benchmarks, "BM_SleepStepFloor")
    if floor and not error_of(floor):
        report.add("for scale: a bare 10 ms sleep's processor time", fmt(floor[0].get("cpu_pct"), "% of the wait", 3))


def scale(report, results):
    report.section("4. Scale: runs of 1, 10 and 100 injections with zero dwell")
    benchmarks = load(results, "scale")
    per = {}
    for n in (1, 10, 100):
        found = runs(benchmarks, f"BM_InjectionRun/{n}/")
        err = error_of(found) if found else "no result"
        if err:
            report.add(f"{n} injections", err)
            continue
        per[n] = found[0].get("per_injection_ms_p50")
        report.add(f"{n} injections: time per injection", fmt(per[n], "ms", 1))
    if per.get(1) and per.get(100):
        change = 100.0 * (per[100] - per[1]) / per[1]
        report.add("100-run per injection against the 1-run's", f"{change:+.2f} %", "within 5 %", abs(change) <= 5.0)
    for n in (1, 10, 100):
        found = runs(benchmarks, f"BM_TrevoraProgramMemory/{n}/")
        if not found:
            report.add(f"trevora program, {n} injections: max RSS", "not measured")
            continue
        err = error_of(found)
        if err:
            report.add(f"trevora program, {n} injections: max RSS", err)
            continue
        rss = found[0].get("max_rss_mib")
        report.add(f"trevora program, {n} injections: max RSS", fmt(rss, "MiB", 2), "under 16 MiB",
                   rss is not None and rss < 16.0)


def run_memory(report, results):
    report.section("6. Run memory: the trevora program running sample lists of 1 000 and 100 000 samples")
    benchmarks = load(results, "runmemory")
    rss = {}
    for n in (1000, 100000):
        found = runs(benchmarks, f"BM_RunMemory/{n}/")
        err = error_of(found) if found else "no result"
        if err:
            report.add(f"{n} samples: max RSS", err)
            continue
        rss[n] = found[0].get("max_rss_mib")
        report.add(f"{n} samples: max RSS", fmt(rss[n], "MiB", 2))
        report.add(f"{n} samples: time per sample", fmt(found[0].get("per_sample_ms"), "ms", 3))
    if rss.get(1000) is not None and rss.get(100000) is not None:
        growth = rss[100000] - rss[1000]
        report.add("100 000 samples against 1 000: max RSS grows by", f"{growth:+.2f} MiB", "within 1 MiB",
                   growth <= 1.0)


def registry(report, results):
    report.section("7. The registry file at a port open: the link's settings written (only when they change) and Port, DataBits, Parity read, 1 key against 10 000")
    benchmarks = load(results, "registry")
    times = {}
    for n in (0, 10000):
        found = runs(benchmarks, f"BM_RegistryPortOpen/{n}/")
        err = error_of(found) if found else "no result"
        keys = n + 1
        if err:
            report.add(f"{keys} keys: an open", err)
            continue
        times[n] = found[0].get("real_time")
        report.add(f"{keys} keys: link build and open", fmt(times[n], "ms", 3))
        report.add(f"{keys} keys: file rewritten by the opens", "yes" if found[0].get("rewritten") else "no", "no",
                   not found[0].get("rewritten"))
    if times.get(0) and times.get(10000):
        ratio = times[10000] / times[0]
        report.add("10 001 keys against 1", fmt(ratio, "times", 2))


def python_exchange(report, results):
    report.section("5. One exchange from Python against the same exchange from C++")
    try:
        with open(os.path.join(results, "python_exchange.json"), encoding="utf-8") as f:
            b = json.load(f)
    except (OSError, ValueError):
        report.add("exchange from Python", "not measured")
        return
    report.add("C++, CSamplerHost::Stop (HOME -> OK:): median", fmt(b.get("cxx_median_us"), "us", 1))
    report.add("Python, trevora.Sampler.stop(): median", fmt(b.get("python_median_us"), "us", 1))
    ratio = b.get("ratio")
    report.add("Python / C++: median of the rounds' ratios", fmt(ratio, "", 3), "at most 1.2",
               ratio is not None and ratio <= 1.2)
    report.add("Python / C++: ratio of the medians", fmt(b.get("ratio_of_medians"), "", 3))
    per_round = ", ".join(f"{r:.2f}" for r in b.get("round_ratios", []))
    report.add(f"ratio, each of {b.get('rounds', 0)} rounds of {b.get('exchanges_a_round', 0)}", per_round)
    report.add("interpreter", b.get("interpreter", ""))
    report.add("processors both sides may run on", b.get("cpus", ""))


def print_text(report):
    width = max(len(r[0]) for r in report.rows if r[1] is not None)
    for figure, value, target, within in report.rows:
        if value is None:
            print(f"\n{figure}")
            continue
        line = f"  {figure:<{width}}  {value}"
        if target:
            line += f"   [target: {target}; within: {verdict(within)}]"
        print(line)


def write_markdown(report, args):
    out = ["# trevora: performance", "",
           "Figures of one run of `bench/run` (Google Benchmark, RelWithDebInfo, the default preset).",
           "They are measured, not asserted: nothing fails when a figure is off its target. Each",
           "benchmark is a program of its own under `build/default/bin/trevora_bench_*`; their raw",
           "results (JSON) are in `build/default/bench-results/`.", "",
           "## Reproduce", "", "```sh", "bench/run", "```", "",
           "## Machine", "",
           f"- processors (nproc): {args.machine_nproc}",
           f"- CPU: {args.machine_cpu}",
           f"- kernel: {args.machine_kernel}",
           f"- compiler: {args.machine_compiler}",
           f"- load average (1, 5, 15 min): {args.machine_load}", ""]
    table_open = False
    for figure, value, target, within in report.rows:
        if value is None:
            out += ["", f"## {figure}", "", "| figure | value | target | within |", "|---|---|---|---|"]
            table_open = True
            continue
        assert table_open
        out.append(f"| {figure} | {value} | {target} | {verdict(within)} |")
    out += ["", "## How each figure is taken", "",
            "1. One pseudo-terminal pair with a thread that answers every carriage return with",
            "   `OK:\\r` at once. One loop takes turns (the order rotates) between three exchanges on",
            "   the descriptor the link opened: `SendAndReceiveAS` of the link; the floor, a plain",
            "   `write` of `HOME\\r` and `poll` + `read` up to the answer's carriage return; and the",
            "   floor with the device asked first how much is waiting (`ioctl` FIONREAD), which is",
            "   the drain the module makes before each command (it reads only when something waits).",
            "   The module then writes, and waits for the answer in the `read` itself: a second,",
            "   blocking open of the device whose `read` returns with the first characters or after",
            "   the line's `VTIME` of 0.1 s, so that the wait and the read are one system call",
            "   (`poll` takes over for the rest of the time-out when nothing came by then).",
            "   20000 exchanges each, in three rounds; the figures are the median over the rounds.",
            "   That an exchange is three system calls (ioctl, write, read) is counted by strace",
            "   attached to the exchanging thread, in `ExchangeCostTest`.",
            "   1b is the same loop over `tcp://127.0.0.1:PORT` (the module's raw TCP transport)",
            "   against a responder thread on the loopback address: the floor is a plain socket round",
            "   trip (write, poll, read) on the connection the module opened.",
            "2. `StartMethod` with a rack vial, the tray to be announced and the rinse on, rinse and",
            "   down times 0, against a responder that behaves as a 9600 baud line both ways: a",
            "   command's last byte is taken to arrive 10 bit times a byte after its first, and the",
            "   answer `OK:\\r` is written once its own bytes would have crossed the line. The bytes",
            "   both ways are counted by the responder, 10 bits each, so the ratio cannot be below 1.",
            "3. `Timer` of 0, 1 and 2 s on the steady clock; processor time from",
            "   `getrusage(RUSAGE_THREAD)` over the waits. A wait of 0 s is one 10 ms step by",
            "   definition, so its overshoot is that step plus one sleep's wake-up latency; longer",
            "   waits end on the step boundary at the time asked (the steps are anchored to the",
            "   start), so their overshoot is one wake-up latency. A bare",
            "   10 ms `clock_nanosleep` loop is measured beside it, to show what sleeping costs this",
            "   machine at all.",
            "4. Runs of injections from one rack against the simulator (no pacing), timed whole; the",
            "   trevora program's peak resident memory is that of a child `trevora --sim inject` run",
            "   (`wait4` gives its `ru_maxrss`).",
            "5. `bench/python_exchange.py` takes turns between rounds of `trevora.Sampler.stop()` in its",
            "   own process and runs of `trevora_bench_host_exchange`, which makes the same call",
            "   (`CSamplerHost::Stop`) from C++; each against the simulated sampler in its own process,",
            "   each exchange timed alone (`--cpus` holds both to chosen processors); the times are the",
            "   median over the rounds' medians, the figure the median of the ratios of each Python",
            "   round to the C++ round before it. While a call runs, the Python side's waiting thread",
            "   looks busily for its end for up to 500 us (python/src/CallThread.cpp) where the C++",
            "   program's thread sleeps: on a quiet machine the processor kept awake can make the",
            "   Python exchange the quicker one.",
            "6. A child `trevora --port DEVICE --json run LIST --keep-going --results FILE` against",
            "   `trevora-sim --refuse HOME` in another process, its output to /dev/null; every sample",
            "   is refused at its first command, so it passes the whole run (the session's call, its",
            "   outcome, its line, JSON object and results row) without the start pulse's second.",
            "   `wait4` gives the child's `ru_maxrss`.", ""]
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--output", required=True)
    for name in ("nproc", "cpu", "kernel", "compiler", "load"):
        parser.add_argument(f"--machine-{name}", default="unknown")
    args = parser.parse_args()
    report = Report()
    exchange(report, args.results)
    tcp_exchange(report, args.results)
    line_limit(report, args.results)
    timer(report, args.results)
    scale(report, args.results)
    python_exchange(report, args.results)
    run_memory(report, args.results)
    registry(report, args.results)
    print_text(report)
    write_markdown(report, args)
    print(f"\nwritten: {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
