"""The Python package over a long run, in one process: many injections, many samplers dropped
without close, and the trevora-sim program killed and started again many times with the script
recovering each time. After each phase the process must hold the descriptors, threads and port
lock files it held before; its resident size is printed beside them (not judged). scripts/soak
runs it; each injection waits its 1 s start pulse, so 1000 injections take about 17 minutes.

    python3 bench/python_soak.py [--injections N] [--samplers N] [--losses N]
"""

import argparse
import gc
import os
import subprocess
import sys
import tempfile

import trevora


def held():
    with open("/proc/self/status") as status:
        resident = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    locks = 0
    for name in os.listdir("/run/lock"):
        try:
            with open(os.path.join("/run/lock", name)) as f:
                locks += name.startswith("LCK..") and int(f.read().split()[0]) == os.getpid()
        except (OSError, ValueError, IndexError):
            pass
    return len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task")), locks, resident


def phase(name, count, cycle):
    gc.collect()
    before = held()
    for i in range(count):
        cycle(i)
    gc.collect()
    after = held()
    print(f"{name:32} descriptors {before[0]} -> {after[0]}, threads {before[1]} -> {after[1]}, "
          f"lock files {before[2]} -> {after[2]}, resident {before[3]} -> {after[3]} kB", flush=True)
    return before[:3] == after[:3]


def start_sim(program, registry):
    sim = subprocess.Popen([program], stdout=subprocess.PIPE, text=True)
    device = sim.stdout.readline().strip()
    with open(registry, "w") as f:
        f.write(f'[Inlets.InletKernel.Trevora]\nPort = "{device}"\n')
    return sim


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--injections", type=int, default=1000)
    parser.add_argument("--samplers", type=int, default=1000)
    parser.add_argument("--losses", type=int, default=1000)
    parser.add_argument("--sim-program", default=os.path.join(os.environ.get("TREVORA_BIN_DIR", "build/default/bin"),
                                                             "trevora-sim"))
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="trevora-soak-")
    os.environ["TREVORA_METHODS"] = os.path.join(folder, "methods")
    os.environ["TREVORA_REGISTRY"] = registry = os.path.join(folder, "registry.toml")
    os.makedirs(os.environ["TREVORA_METHODS"])
    trevora.Method(rack_types=(0, 2, 3, 4)).save("soak")
    clean = True

    with trevora.Simulator() as sim:
        with trevora.Sampler(sim) as sampler:
            sampler.inject("soak", 1)

            def inject(i):
                sampler.inject("soak", 1 + i % 211)
                sim.clear_transcript()
            clean &= phase(f"{options.injections} injections", options.injections, inject)

        def open_and_drop(i):
            dropped = trevora.Sampler(sim)
            dropped.stop()
            sim.clear_transcript()
        clean &= phase(f"{options.samplers} samplers dropped", options.samplers, open_and_drop)

    program = start_sim(options.sim_program, registry)
    sampler = trevora.Sampler()
    sampler.stop()

    def lose_and_recover(i):
        nonlocal program
        program.kill()
        program.wait()
        program.stdout.close()
        try:
            sampler.stop()
            raise SystemExit(f"soak: loss {i}: the stop went through to a killed simulator")
        except trevora.CommunicationsError:
            pass
        program = start_sim(options.sim_program, registry)
        # The next call rebuilds the link, reading the registry's Port again.
        if sampler.stop().outcome is not trevora.Outcome.DONE:
            raise SystemExit(f"soak: loss {i}: the sampler did not come back")
    clean &= phase(f"{options.losses} devices lost and found", options.losses, lose_and_recover)
    sampler.close()
    program.terminate()
    program.wait()
    print("soak:", "nothing left over" if clean else "something was left over (above)")
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
