"""Ctrl-C in a script: KeyboardInterrupt during an injection's wait, as _thread.interrupt_main()
gives it (Python's own flag, no signal reaches the C++ code) and as a real SIGINT to a script's
process gives it, makes the sampler safe and then raises KeyboardInterrupt; the next call runs
again. The signals that end a script, and Ctrl-Z, make it safe before the script ends or stops."""

import _thread
import resource
import signal
import subprocess
import sys
import threading
import time

import pytest

import trevora

RACKS = (0, 2, 3, 4)


def interrupt_when_received(sim, count):
    """Interrupts the main thread once the sampler has received count lines."""
    def wait_then_interrupt():
        if sim.wait_for_lines(count, timeout=30):
            _thread.interrupt_main()

    thread = threading.Thread(target=wait_then_interrupt, daemon=True)
    thread.start()
    return thread


@pytest.mark.parametrize("method, vial, lines_before, safe_stop, phase", [
    # The down wait of 60 s, after HOME, TRAY=21, POS=4, DOWN=50: the probe home.
    (dict(rack_types=RACKS, down_time=60, down_value=50), 5, 4, ["HOME"], "down"),
    # The rinse wait of 60 s, after HOME, TRAY=21, RINSE: the pump off, the probe home.
    (dict(rack_types=RACKS, rinse=1, rinse_time=60, down_value=50), 5, 3, ["PUMP OFF", "HOME"], "rinse"),
])
def test_keyboard_interrupt_in_a_wait_leaves_the_sampler_safe(sim, methods_dir, method, vial, lines_before,
                                                              safe_stop, phase):
    trevora.Method(**method).save("long")
    with trevora.Sampler(sim) as sampler:
        # Announce another rack first, so that the injection below starts with HOME, TRAY=.
        trevora.Method(rack_types=RACKS).save("other")
        sampler.inject("other", 200)
        sim.clear_transcript()
        watcher = interrupt_when_received(sim, lines_before)
        with pytest.raises(KeyboardInterrupt):
            sampler.inject("long", vial)
        watcher.join(10)
        state = sim.state
        assert not state.aux1_on, phase
        assert not state.rinse_pump_on, phase
        assert state.home and not state.probe_down, phase
        received = sim.received_lines
        assert received[lines_before:] == safe_stop, phase
        # What the script is told: the call interrupted, every line up to the safe stop's last.
        last = sampler.last
        assert last.outcome is trevora.Outcome.INTERRUPTED
        assert (last.method, last.vial) == ("long", vial)
        assert last.lines == received
        assert last.safe_stop["home"] and last.safe_stop["left"] == "" and last.safe_stop["problem"] == ""
        assert last.safe_stop["pump_off"] == ("PUMP OFF" in safe_stop)
        # The sampler takes calls again.
        sim.clear_transcript()
        assert sampler.stop().outcome is trevora.Outcome.DONE
        assert sim.received_lines == ["HOME"]


def test_keyboard_interrupt_in_the_start_pulse_resets_the_output(sim, methods_dir):
    with trevora.Sampler(sim) as sampler:
        watcher = interrupt_when_received(sim, 1)  # "SET AUX=1" is in: the pulse's second runs
        with pytest.raises(KeyboardInterrupt):
            sampler.pulse()
        watcher.join(10)
        assert not sim.state.aux1_on
        assert sim.received_lines[:2] == ["SET AUX=1", "RES AUX=1"]
        assert sampler.last.outcome is trevora.Outcome.INTERRUPTED
        assert sampler.last.lines == sim.received_lines


SCRIPT = """
import sys, trevora
with trevora.Sampler(sys.argv[1]) as sampler:
    try:
        sampler.inject("long", 5)
    except KeyboardInterrupt:
        print(sampler.last.outcome.value, sampler.last.safe_stop["home"], flush=True)
        sys.exit(130)
print("not interrupted")
"""


def start_script_in_a_down_wait(sim, tmp_path, text):
    """The script (given the port) in a process of its own, on a method "long" with a minute's
    down wait."""
    trevora.Method(rack_types=RACKS, down_time=60, down_value=50).save("long")
    script = tmp_path / "script.py"
    script.write_text(text)
    return subprocess.Popen([sys.executable, str(script), sim.port], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def test_ctrl_c_to_a_script_in_a_down_wait_leaves_the_sampler_safe(sim, methods_dir, tmp_path):
    """A real SIGINT, as Ctrl-C in a terminal gives it, to a lab script in another process."""
    process = start_script_in_a_down_wait(sim, tmp_path, SCRIPT)
    try:
        assert sim.wait_for_lines(4, timeout=30), sim.received_lines  # HOME, TRAY=21, POS=4, DOWN=50
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
    assert (process.returncode, out.split()) == (130, ["interrupted", "True"]), err
    assert sim.received_lines == ["HOME", "TRAY=21", "POS=4", "DOWN=50", "HOME"]
    state = sim.state
    assert state.home and not state.probe_down and not state.aux1_on and state.aux1_pulses == []


SIGNAL_SCRIPT = """
import signal, sys, trevora
port, call, number, disposition = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def own(signum, frame):
    print("handled", flush=True)

if disposition == "own":
    signal.signal(number, own)
elif disposition == "ignored":
    signal.signal(number, signal.SIG_IGN)
with trevora.Sampler(port) as sampler:
    result = sampler.pulse() if call == "pulse" else sampler.inject("long", 5)
    print(result.outcome.value, signal.getsignal(number) in (own, signal.SIG_IGN), flush=True)
"""

PULSE = ["SET AUX=1", "RES AUX=1"]
DOWN_WAIT = ["HOME", "TRAY=21", "POS=4", "DOWN=50"]


@pytest.mark.parametrize("call, number, disposition, lines_before, returncode, out, received", [
    # Left at the default: the call is cut short, the sampler made safe, the script ended by the signal.
    ("pulse", signal.SIGTERM, "default", 1, -signal.SIGTERM, [], PULSE + ["HOME"]),
    ("inject", signal.SIGHUP, "default", 4, -signal.SIGHUP, [], DOWN_WAIT + ["HOME"]),
    ("inject", signal.SIGQUIT, "default", 4, -signal.SIGQUIT, [], DOWN_WAIT + ["HOME"]),
    # The script's own handler and an ignored signal are the script's: the call runs to its end.
    ("pulse", signal.SIGTERM, "own", 1, 0, ["handled", "done", "True"], PULSE),
    ("pulse", signal.SIGTERM, "ignored", 1, 0, ["done", "True"], PULSE),
])
def test_a_signal_that_ends_a_script_makes_the_sampler_safe_first(sim, methods_dir, tmp_path, call, number,
                                                                  disposition, lines_before, returncode, out,
                                                                  received):
    trevora.Method(rack_types=RACKS, down_time=60, down_value=50).save("long")
    script = tmp_path / "script.py"
    script.write_text(SIGNAL_SCRIPT)
    # SIGQUIT's default dumps core: none is written, in a folder of the test's own.
    process = subprocess.Popen([sys.executable, str(script), sim.port, call, str(int(number)), disposition],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp_path,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
    try:
        assert sim.wait_for_lines(lines_before, timeout=30), sim.received_lines
        process.send_signal(number)
        stdout, stderr = process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
    assert (process.returncode, stdout.split()) == (returncode, out), stderr
    assert sim.received_lines == received
    state = sim.state
    assert not state.aux1_on and not state.probe_down and not state.rinse_pump_on
    if call == "inject":
        assert state.home


def test_the_temporary_handlers_are_there_only_while_a_call_runs(sim, methods_dir):
    seen = []
    with trevora.Sampler(sim, on_exchange=lambda exchange: seen.append(signal.getsignal(signal.SIGTERM))) as sampler:
        assert signal.getsignal(signal.SIGTERM) == signal.SIG_DFL
        sampler.stop()
        assert seen and all(callable(handler) for handler in seen)
        assert signal.getsignal(signal.SIGTERM) == signal.SIG_DFL
        # Also when the call ends by an exception.
        sampler.on_exchange = lambda exchange: 1 / 0
        with pytest.raises(ZeroDivisionError):
            sampler.stop()
        assert signal.getsignal(signal.SIGTERM) == signal.SIG_DFL


STOP_SCRIPT = """
import sys, trevora
with trevora.Sampler(sys.argv[1]) as sampler:
    try:
        sampler.inject("long", 5)
    except KeyboardInterrupt as error:
        print(sampler.last.outcome.value, sampler.last.safe_stop["home"], error, sep="\\n", flush=True)
"""


def _wait_until_stopped(pid, timeout):
    """True once the process is stopped (state T in /proc), False when the time runs out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return True
        time.sleep(0.02)
    return False


def test_ctrl_z_makes_the_sampler_safe_before_the_script_stops_and_fg_raises_keyboard_interrupt(sim, methods_dir,
                                                                                                tmp_path):
    process = start_script_in_a_down_wait(sim, tmp_path, STOP_SCRIPT)
    try:
        assert sim.wait_for_lines(4, timeout=30), sim.received_lines
        process.send_signal(signal.SIGTSTP)
        assert _wait_until_stopped(process.pid, timeout=30), sim.received_lines
        # Stopped only once the sampler was made safe: while the script is stopped, nothing is set.
        assert sim.received_lines == DOWN_WAIT + ["HOME"]
        state = sim.state
        assert state.home and not state.probe_down and not state.aux1_on and state.aux1_pulses == []
        process.send_signal(signal.SIGCONT)
        stdout, stderr = process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
    assert process.returncode == 0, stderr
    assert stdout.splitlines() == ["interrupted", "True",
                                   "the call was cut short by Ctrl-Z (SIGTSTP); the sampler was made safe"], stderr
    assert sim.received_lines == DOWN_WAIT + ["HOME"]


def _wait_until_ended_or_stopped(process, timeout):
    """"ended" once the process has ended, "stopped" once it is stopped (state T), None when the
    time runs out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return "ended"
        with open(f"/proc/{process.pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return "stopped"
        time.sleep(0.02)
    return None


def signal_during_the_safe_stop(sim, tmp_path, first, second):
    """STOP_SCRIPT in a down wait is given first, then second while the safe stop's HOME is still
    out (answered 3 s after it arrives). How it went ("ended" or "stopped"), the process, and its
    outputs once ended."""
    process = start_script_in_a_down_wait(sim, tmp_path, STOP_SCRIPT)
    try:
        assert sim.wait_for_lines(4, timeout=30), sim.received_lines
        sim.faults = {"delay": 3000}
        process.send_signal(first)
        assert sim.wait_for_lines(5, timeout=30), sim.received_lines
        process.send_signal(second)
        how = _wait_until_ended_or_stopped(process, timeout=30)
        stdout, stderr = ("", "") if how == "stopped" else process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
    return how, process, stdout, stderr


@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_that_ends_the_script_during_the_safe_stop_of_ctrl_z_ends_it_instead_of_stopping_it(
        sim, methods_dir, tmp_path, ending):
    """Ctrl-Z, then the terminal closed (SIGHUP) or a kill (SIGTERM) while the safe stop's HOME is
    still out: the script ends by that signal, the sampler safe, and holds the port no longer;
    stopped, it would hold the port until someone continued it, and the signal would be lost."""
    how, process, stdout, stderr = signal_during_the_safe_stop(sim, tmp_path, signal.SIGTSTP, ending)
    assert how == "ended", sim.received_lines
    assert process.returncode == -ending, stderr
    assert stdout == "", stderr
    assert sim.received_lines == DOWN_WAIT + ["HOME"]
    state = sim.state
    assert state.home and not state.probe_down and not state.aux1_on


@pytest.mark.parametrize("first, said", [
    (signal.SIGTSTP, "the call was cut short by Ctrl-Z (SIGTSTP), then Ctrl-C; the sampler was made safe"),
    (signal.SIGINT, ""),
])
def test_a_ctrl_c_during_the_safe_stop_interrupts_the_script_with_its_injection(sim, methods_dir, tmp_path, first,
                                                                                said):
    """Ctrl-C again, or after Ctrl-Z, while the safe stop's HOME is still out: the script gets
    KeyboardInterrupt (it is not stopped), and sampler.last is the call's INTERRUPTED injection."""
    how, process, stdout, stderr = signal_during_the_safe_stop(sim, tmp_path, first, signal.SIGINT)
    assert how == "ended", sim.received_lines
    assert (process.returncode, stdout.split("\n")) == (0, ["interrupted", "True", said, ""]), stderr
    assert sim.received_lines == DOWN_WAIT + ["HOME"]

