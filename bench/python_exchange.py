#!/usr/bin/env python3
"""One exchange from Python against the same exchange from C++, in one run: trevora.Sampler.stop()
("HOME" -> "OK:") through the package, and CSamplerHost::Stop() in the C++ program
trevora_bench_host_exchange, each against a simulated sampler of its own process, in alternating
rounds so that both see the same machine. Writes the medians, the
ratio of each Python round to the C++ round before it and the median of those as JSON for
bench/report.py (target: Python at most 1.2 times C++). Reports only; never judges."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def python_round(sampler, exchanges):
    times = []
    for _ in range(exchanges):
        start = time.perf_counter_ns()
        sampler.stop()
        times.append((time.perf_counter_ns() - start) / 1000.0)
    return statistics.median(times)


def cxx_round(program, exchanges, warm_up):
    result = subprocess.run([program, "--exchanges", str(exchanges), "--warm-up", str(warm_up)],
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise SystemExit(f"{program} exited with {result.returncode}: {result.stderr.strip()}")
    return json.loads(result.stdout.strip().splitlines()[-1])["median_us"]


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return sorted(cpus)


def format_cpus(cpus):
    """[0, 1, 2, 5] -> "0-2,5"."""
    parts = []
    for cpu in cpus:
        if parts and parts[-1][1] == cpu - 1:
            parts[-1][1] = cpu
        else:
            parts.append([cpu, cpu])
    return ",".join(f"{a}-{b}" if a != b else str(a) for a, b in parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cxx", required=True, help="the trevora_bench_host_exchange program")
    parser.add_argument("--output", required=True, help="the JSON file to write")
    parser.add_argument("--exchanges", type=int, default=600, help="exchanges a round")
    parser.add_argument("--warm-up", type=int, default=200, help="exchanges before a round is timed")
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--cpus", default=None,
                        help="hold both sides to these processors, as 8-11 or 8,9,10,11 (default: "
                             "wherever the scheduler puts them; on a shared machine a fixed few "
                             "may be the busy ones)")
    arguments = parser.parse_args()

    if arguments.cpus:
        os.sched_setaffinity(0, parse_cpus(arguments.cpus))
    cpus = sorted(os.sched_getaffinity(0))

    import trevora

    with tempfile.TemporaryDirectory() as folder:
        # The link writes its line settings into the registry: never into the user's.
        os.environ["TREVORA_REGISTRY"] = os.path.join(folder, "registry.toml")
        python_medians = []
        cxx_medians = []
        with trevora.Simulator() as sim, trevora.Sampler(sim) as sampler:
            for _ in range(arguments.warm_up):
                sampler.stop()
            for _ in range(arguments.rounds):
                cxx_medians.append(cxx_round(arguments.cxx, arguments.exchanges, arguments.warm_up))
                python_medians.append(python_round(sampler, arguments.exchanges))
                sim.clear_transcript()

    result = {
        "python_median_us": statistics.median(python_medians),
        "cxx_median_us": statistics.median(cxx_medians),
        "python_rounds_us": python_medians,
        "cxx_rounds_us": cxx_medians,
        "exchanges_a_round": arguments.exchanges,
        "rounds": arguments.rounds,
        "interpreter": f"{sys.executable} {sys.version.split()[0]}",
        "cpus": format_cpus(cpus),
    }
    # The machine's load drifts between rounds more than the two differ: each Python round is
    # set against the C++ round just before it, and the figure is the median of those ratios.
    result["round_ratios"] = [p / c for p, c in zip(python_medians, cxx_medians)]
    result["ratio"] = statistics.median(result["round_ratios"])
    result["ratio_of_medians"] = result["python_median_us"] / result["cxx_median_us"]
    with open(arguments.output, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=2)
    print(f"python exchange: {result['python_median_us']:.1f} us, C++ exchange: {result['cxx_median_us']:.1f} us, "
          f"ratio {result['ratio']:.3f} (target at most 1.2)")


if __name__ == "__main__":
    main()
