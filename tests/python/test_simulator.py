"""trevora.Simulator: the simulated sampler on a pseudo-terminal, talked to through its port as a
script's own serial code would, with its faults, state and transcript."""

import os
import select
import termios

import pytest

import trevora


def exchange(port, line, timeout=5.0):
    """Writes the line with its carriage return and reads until a carriage return or the timeout."""
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    try:
        attributes = termios.tcgetattr(fd)
        attributes[3] &= ~(termios.ICANON | termios.ECHO)
        termios.tcsetattr(fd, termios.TCSANOW, attributes)
        os.write(fd, line.encode("latin-1") + b"\r")
        answer = b""
        while not answer.endswith(b"\r"):
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                return None
            answer += os.read(fd, 256)
        return answer.decode("latin-1")
    finally:
        os.close(fd)


def test_the_simulator_answers_on_its_port_and_keeps_state_and_transcript(sim):
    assert sim.port.startswith("/dev/pts/")
    assert exchange(sim.port, "TRAY=60") == "OK:\r"
    assert exchange(sim.port, "POS=119") == "OK:\r"
    assert exchange(sim.port, "DOWN=50") == "OK:\r"
    assert exchange(sim.port, "POS=240") == "ERR:RANGE\r"
    state = sim.state
    assert (state.tray_capacity, state.position, state.probe_down, state.down_value) == (60, 119, True, 50)
    assert state.commands_received == 4 and state.commands_accepted == 3
    assert sim.received_lines == ["TRAY=60", "POS=119", "DOWN=50", "POS=240"]
    assert [(e.direction, e.text) for e in sim.transcript] == [
        ("rx", "TRAY=60\r"), ("tx", "OK:\r"), ("rx", "POS=119\r"), ("tx", "OK:\r"),
        ("rx", "DOWN=50\r"), ("tx", "OK:\r"), ("rx", "POS=240\r"), ("tx", "ERR:RANGE\r")]
    sim.clear_transcript()
    assert sim.transcript == [] and sim.received_lines == []


@pytest.mark.parametrize("faults, answer", [
    ({"lower": True}, "ok:\r"),
    ({"garble": True}, "O#:\r"),
    ({"error_reply": "ERR:BUSY"}, "ERR:BUSY\r"),
    ({"number_replies": True}, "OK:1\r"),
    ({"silent": True}, None),
])
def test_faults_given_at_the_start_show_on_the_line(faults, answer):
    with trevora.Simulator(faults) as sim:
        assert exchange(sim.port, "HOME", timeout=0.5 if answer is None else 5.0) == answer
        assert sim.wait_for_lines(1, timeout=5.0)
        assert sim.faults[next(iter(faults))] == faults[next(iter(faults))]


def test_a_refused_command_is_answered_no_and_not_acted_on_while_others_are():
    with trevora.Simulator({"refuse": "POS="}) as sim:
        assert exchange(sim.port, "TRAY=60") == "OK:\r"
        assert exchange(sim.port, "POS=5") == "NO:\r"
        assert sim.state.position == -1 and sim.state.tray_capacity == 60


def test_faults_changed_while_running_take_effect_for_the_next_line(sim):
    assert exchange(sim.port, "HOME") == "OK:\r"
    sim.faults = {"error_reply": "ERR:JAM"}
    assert exchange(sim.port, "HOME") == "ERR:JAM\r"
    sim.faults = None
    assert exchange(sim.port, "HOME") == "OK:\r"
    assert sim.faults["error_reply"] == ""


@pytest.mark.parametrize("faults, error, words", [
    ({"slient": True}, ValueError, "slient"),
    ({"silent": 1}, TypeError, "silent"),
    ({"delay": -5}, ValueError, "delay"),
    ({"delay": "5"}, TypeError, "delay"),
    ({"delay": 10 ** 20}, ValueError, "delay"),  # past 64 bits
    ({"line_end": "crcr"}, ValueError, "line_end"),
    ({"pace": 3}, ValueError, "pace"),
    ("silent", TypeError, "mapping"),
])
def test_a_bad_fault_is_refused_with_its_name(faults, error, words):
    with pytest.raises(error) as caught:
        trevora.Simulator(faults)
    assert words in str(caught.value)


def test_a_closed_simulator_says_so_and_its_port_is_gone(sim):
    # Held open across the close: the path itself may be given to another process's new
    # pseudo-terminal at once, but this descriptor stays on the simulator's.
    fd = os.open(sim.port, os.O_RDWR | os.O_NOCTTY)
    try:
        sim.close()
        assert sim.closed
        with pytest.raises(ValueError, match="closed"):
            sim.port
        ready, _, _ = select.select([fd], [], [], 5.0)
        assert ready, "the port did not hang up"
        try:
            left = os.read(fd, 256)  # the end of the line, after the hang-up
        except OSError:
            left = b""  # EIO: the simulator's side is gone
        assert left == b""
    finally:
        os.close(fd)


def test_the_transcript_file_holds_every_line(tmp_path):
    path = tmp_path / "transcript.jsonl"
    with trevora.Simulator(transcript=path) as sim:
        assert exchange(sim.port, "RINSE") == "OK:\r"
    text = path.read_text()
    assert '"dir":"rx"' in text and "RINSE" in text and '"dir":"tx"' in text
