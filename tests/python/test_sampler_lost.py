"""A sampler lost in the middle of a call (the USB adapter pulled, the device server gone): the
device hangs up with a command out and unanswered. CommunicationsError names that command, the
last one sent, and says what it may have left set; while the port does not open again, every
call sends nothing, names no command, and still says what the lost call may have left set. A
device server that comes back on its port is reached by the next call, whichever of the call or
its safe stop met the loss."""

import _thread
import json
import os
import subprocess
import threading
import time

import pytest

import trevora

RACKS = (0, 2, 3, 4)


@pytest.mark.parametrize("hang_up_mid, sent, left", [
    # HOME, TRAY=21 and POS=4 answered, then the line is gone halfway through the answer to DOWN=50.
    (4, ["HOME", "TRAY=21", "POS=4", "DOWN=50"], "the probe may be down"),
    # ... to SET AUX=1, after the down wait. (The sampler hangs up once it has the command, so
    # that the command is out for certain: a hang-up after an answer races the next write.)
    (5, ["HOME", "TRAY=21", "POS=4", "DOWN=50", "SET AUX=1"], "the auxiliary output may be set and the probe may be down"),
])
def test_a_device_that_hangs_up_with_a_command_out_is_said_with_that_command(methods_dir, hang_up_mid, sent, left):
    trevora.Method(rack_types=RACKS, down_value=50).save("plasma")
    with trevora.Simulator({"hangup_mid": hang_up_mid}) as sim, trevora.Sampler(sim) as sampler:
        with pytest.raises(trevora.CommunicationsError) as lost:
            sampler.inject("plasma", 5)
        assert sim.received_lines == sent
        assert lost.value.command == sent[-1]
        assert lost.value.injection.command == sent[-1]
        assert lost.value.injection.left == left
        assert str(lost.value).endswith("; " + left)

        # The port is not back: nothing goes out, and what the lost call may have left still holds.
        with pytest.raises(trevora.CommunicationsError) as not_back:
            sampler.stop()
        assert sim.received_lines == sent
        assert not_back.value.command is None
        assert not_back.value.injection.exchanges == []
        assert not_back.value.injection.left == left
        assert "did not open again" in str(not_back.value)


class DeviceServer:
    """trevora-sim as a device server on a TCP port of 127.0.0.1 (0: any free one), in a process
    of its own that a test can kill, with its transcript file."""

    def __init__(self, transcript, port=0):
        self.transcript = transcript
        self.process = subprocess.Popen(
            [os.path.join(os.environ["TREVORA_BIN_DIR"], "trevora-sim"), "--tcp", str(port), "--transcript",
             str(transcript)], stdout=subprocess.PIPE, text=True)
        self.process.stdout.readline()  # the pseudo-terminal
        self.port = int(self.process.stdout.readline())

    def received_lines(self):
        with open(self.transcript, encoding="utf-8") as rows:
            return [entry["text"].rstrip("\r") for entry in map(json.loads, rows) if entry["dir"] == "rx"]

    def wait_for(self, line, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if line in self.received_lines():
                return True
            time.sleep(0.01)
        return False

    def kill(self):
        self.process.kill()
        self.process.wait()


def test_a_device_server_lost_in_a_wait_and_back_on_its_port_is_reached_by_the_next_call(methods_dir, tmp_path):
    # The device server goes in the down wait, so that the safe stop of the Ctrl-C that follows is
    # what meets the closed connection; back on the same port, the next call opens the port again.
    trevora.Method(rack_types=RACKS, down_time=60, down_value=50).save("long")
    server = DeviceServer(tmp_path / "first.jsonl")
    try:
        with trevora.Sampler("tcp://127.0.0.1:%d" % server.port) as sampler:
            def lose_then_interrupt():
                if server.wait_for("DOWN=50"):
                    server.kill()
                    _thread.interrupt_main()

            threading.Thread(target=lose_then_interrupt, daemon=True).start()
            with pytest.raises(KeyboardInterrupt):
                sampler.inject("long", 5)
            assert sampler.last.outcome is trevora.Outcome.INTERRUPTED
            assert not sampler.last.safe_stop["home"]
            assert "the device server closed the connection" in sampler.last.safe_stop["problem"]
            assert sampler.last.safe_stop["left"] == "the probe may be down"

            back = DeviceServer(tmp_path / "back.jsonl", server.port)
            server = back
            assert sampler.stop().outcome is trevora.Outcome.DONE
            assert back.received_lines() == ["HOME"]
            # A sampler restarted behind its server knows no tray: it is given again.
            trevora.Method(rack_types=RACKS, down_value=50).save("short")
            assert sampler.inject("short", 5).outcome is trevora.Outcome.INJECTED
            assert back.received_lines() == ["HOME", "HOME", "TRAY=21", "POS=4", "DOWN=50", "SET AUX=1", "RES AUX=1"]
    finally:
        server.kill()


def test_a_device_server_restarted_while_the_session_is_idle_is_reached_by_the_next_call(methods_dir, tmp_path):
    # Nothing is under way when the server goes: the next call finds the connection closed
    # before it sends anything, opens the port again and injects, the tray given again.
    trevora.Method(rack_types=RACKS, down_value=50).save("short")
    server = DeviceServer(tmp_path / "first.jsonl")
    try:
        with trevora.Sampler("tcp://127.0.0.1:%d" % server.port) as sampler:
            assert sampler.inject("short", 5).outcome is trevora.Outcome.INJECTED
            server.kill()
            server = DeviceServer(tmp_path / "back.jsonl", server.port)
            assert sampler.inject("short", 6).outcome is trevora.Outcome.INJECTED
            assert server.received_lines() == ["HOME", "TRAY=21", "POS=5", "DOWN=50", "SET AUX=1", "RES AUX=1"]
    finally:
        server.kill()
