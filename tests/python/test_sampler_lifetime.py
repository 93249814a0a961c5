"""A script that runs for days: samplers opened and dropped without close, and a process forked
while a sampler is open. What the process holds (descriptors, threads, the port's lock file)
comes back, and the sampler hears only from the process that opened it."""

import gc
import os
import select
import signal
import subprocess
import sys
import textwrap

import pytest

import trevora
from conftest import RACKS


def descriptors():
    return len(os.listdir("/proc/self/fd"))


def threads():
    return len(os.listdir("/proc/self/task"))


def lock_file(device):
    return "/run/lock/LCK.." + os.path.realpath(device).removeprefix("/dev/").replace("/", "_")


def locked_by_us(device):
    try:
        with open(lock_file(device)) as f:
            return int(f.read().split()[0]) == os.getpid()
    except (OSError, ValueError, IndexError):
        return False


@pytest.fixture
def plain(methods_dir):
    trevora.Method(rack_types=RACKS).save("plain")
    return "plain"


def open_and_drop(sim, keep_alive_by_cycle):
    sampler = trevora.Sampler(sim)
    if keep_alive_by_cycle:
        # The sampler's callback refers back to it: only the cycle collector finds it unused.
        sampler.on_exchange = lambda exchange: sampler.last
    assert sampler.stop().outcome is trevora.Outcome.DONE


@pytest.mark.parametrize("keep_alive_by_cycle", [False, True], ids=["dropped", "dropped-in-a-cycle"])
def test_a_sampler_dropped_without_close_lets_the_next_one_open(sim, plain, keep_alive_by_cycle):
    open_and_drop(sim, keep_alive_by_cycle)
    gc.collect()
    before = (descriptors(), threads())
    for _ in range(200):
        open_and_drop(sim, keep_alive_by_cycle)
    gc.collect()
    assert (descriptors(), threads()) == before
    assert not locked_by_us(sim.port)
    assert [entry.text for entry in sim.transcript if entry.direction == "rx"] == ["HOME\r"] * 201


def child_result(pid, read_end):
    """What the child wrote before it ended; killed and None when it does not end."""
    ready, _, _ = select.select([read_end], [], [], 20)
    text = os.read(read_end, 4096).decode() if ready else None
    for _ in range(200):
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        select.select([], [], [], 0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return None
    return text


def test_a_child_forked_with_a_sampler_open_leaves_the_parents_link_alone(sim, plain):
    sampler = trevora.Sampler(sim)
    sampler.stop()
    sim.clear_transcript()
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        told = []
        try:
            for call in (sampler.stop, sampler.pulse, lambda: sampler.inject("plain", 1), lambda: trevora.Sampler(sim)):
                try:
                    call()
                    told.append("ran")
                except trevora.Error as error:
                    told.append(str(error))
            sampler.close()
            told.append("closed" if sampler.closed else "open")
            del sampler
            gc.collect()
            told.append("dropped")
        finally:
            os.write(write_end, "\n".join(told).encode())
            os._exit(0)
    os.close(write_end)
    told = child_result(pid, read_end)
    os.close(read_end)
    assert told is not None, "the child hung on the sampler it was forked with"
    lines = told.split("\n")
    assert len(lines) == 6, lines
    for line in lines[:4]:
        assert f"process {os.getpid()}" in line and "forked" in line, line
    assert lines[4:] == ["closed", "dropped"]
    assert sim.transcript == [], "the child reached the sampler"
    # The parent's link is whole: its port still exclusive to it, its calls answered.
    assert sampler.stop().lines == ["HOME"]
    assert locked_by_us(sim.port)
    sampler.close()
    assert [entry.text for entry in sim.transcript if entry.direction == "rx"] == ["HOME\r"]


CLOSE_WHILE_A_CALL_STARTS = textwrap.dedent("""
    import sys, threading, time
    import trevora
    sim = trevora.Simulator()
    told = set()
    for i in range(300):
        sampler = trevora.Sampler(sim)
        both = threading.Barrier(2)
        def close():
            both.wait()
            sampler.close()
        closer = threading.Thread(target=close)
        closer.start()
        both.wait()
        time.sleep((i % 30) * 0.00003)  # now before the close, now while it runs, now after it
        try:
            told.add(sampler.stop().outcome.name)
        except trevora.Error as error:
            told.add(str(error))
        closer.join()
        assert sampler.closed
    print(sorted(told))
""")


def test_a_sampler_closed_on_one_thread_while_another_starts_a_call(own_folders):
    # A call either runs before the close or is told the sampler is closed; in a process of its
    # own, so that an interpreter that crashes fails this test alone.
    ended = subprocess.run([sys.executable, "-c", CLOSE_WHILE_A_CALL_STARTS], capture_output=True, text=True,
                           timeout=240)
    assert ended.returncode == 0, ended.stderr[-2000:]
    assert set(eval(ended.stdout)) <= {"DONE", "the sampler is closed"}, ended.stdout
