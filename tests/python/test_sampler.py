"""trevora.Sampler against the simulated sampler on a pseudo-terminal: the lines that reach it,
refusals, the exchanges a script is given, where the sampler is found, and a script's other
threads running while a call waits."""

import os
import threading

import pytest

import trevora
from conftest import RACKS
from test_method import latin1_folder

PULSE = ["SET AUX=1", "RES AUX=1"]


@pytest.fixture
def sim(line):
    return line


@pytest.fixture
def rinsed(methods_dir):
    trevora.Method(rack_types=RACKS, rinse=1, down_value=50).save("rinsed")


@pytest.mark.parametrize("method, vial, lines", [
    ("plasma", 12, ["HOME", "TRAY=21", "POS=11", "DOWN=50"] + PULSE),
    ("plasma", 130, ["POS=278", "DOWN=50"] + PULSE),
    ("plasma", 30, ["HOME", "TRAY=40", "POS=48", "DOWN=50"] + PULSE),
    ("plasma", 0, ["HOME"] + PULSE),
    ("rinsed", 122, ["RINSE", "PUMP OFF", "TRAY=90", "POS=270", "DOWN=50"] + PULSE),
])
def test_an_injection_sends_exactly_these_lines_and_reports_them(sim, sampler, rinsed, method, vial, lines):
    pulses_before = len(sim.state.aux1_pulses)
    injection = sampler.inject(method, vial)
    assert injection.outcome is trevora.Outcome.INJECTED
    assert (injection.method, injection.vial) == (method, vial)
    assert sim.received_lines == lines
    assert injection.lines == lines
    assert [e.answer for e in injection.exchanges] == ["OK:"] * len(lines)
    assert [e.send for e in injection.exchanges] == [1] * len(lines)
    state = sim.state
    assert not state.aux1_on and len(state.aux1_pulses) == pulses_before + 1


@pytest.mark.parametrize("vial", [1, 21, 22, 61, 62, 121, 122, 211])
def test_where_racks_say_a_vial_goes_is_where_the_sampler_is_sent(sim, sampler, vial):
    place = trevora.racks("plasma").locate(vial)
    sampler.inject("plasma", vial)
    expected = f"POS={place.pos_value}" if place.pos_value else "POS="
    assert expected in sim.received_lines
    assert sim.state.position == place.pos_value


def test_a_refused_command_raises_refused_error_and_nothing_after_it_goes_out(sim, sampler):
    sim.faults = {"refuse": "POS="}
    with pytest.raises(trevora.RefusedError) as caught:
        sampler.inject("plasma", 12)
    error = caught.value
    assert isinstance(error, trevora.Error)
    assert (error.command, error.answer) == ("POS=11", "NO:")
    assert "POS=11" in str(error) and "NO:" in str(error)
    assert error.injection.outcome is trevora.Outcome.REFUSED
    received = sim.received_lines
    assert "DOWN=50" not in received and "SET AUX=1" not in received
    assert received[-3:] == ["POS=11"] * 3
    assert [e.send for e in error.injection.exchanges if e.line == "POS=11"] == [1, 2, 3]
    assert not sim.state.probe_down and not sim.state.aux1_on


@pytest.mark.parametrize("refuse, call, left, aux_on", [
    ("POS=", lambda sampler: sampler.inject("plasma", 12), "", False),
    ("SET AUX", lambda sampler: sampler.inject("plasma", 12), "the probe may be down", False),
    # The fixture's injection left the probe down: home first, and only the output is left.
    ("RES AUX", lambda sampler: (sampler.stop(), sampler.pulse()), "the auxiliary output may be set", True),
    ("RES AUX", lambda sampler: sampler.inject("plasma", 12),
     "the auxiliary output may be set and the probe may be down", True),
])
def test_a_refusal_says_what_may_still_be_set_at_the_sampler(sim, sampler, refuse, call, left, aux_on):
    sim.faults = {"refuse": refuse}
    with pytest.raises(trevora.RefusedError) as caught:
        call(sampler)
    assert caught.value.injection.left == left
    assert str(caught.value).endswith(f"; {left}" if left else "'")
    assert sim.state.aux1_on == aux_on


def test_on_exchange_is_given_every_send_with_its_answer_in_order(sim, sampler):
    seen = []
    sampler.on_exchange = seen.append
    injection = sampler.inject("plasma", 12)
    assert seen == injection.exchanges
    assert [(e.line, e.answer) for e in seen] == [(line, "OK:") for line in sim.received_lines]
    assert all(a.time <= b.time for a, b in zip(seen, seen[1:]))


def test_a_call_made_from_on_exchange_and_the_call_under_way_each_keep_their_own_exchanges(sim, sampler):
    inner = []

    def stop_at_the_first(exchange):
        if not inner:
            inner.append(None)
            inner[0] = sampler.stop()

    sampler.on_exchange = stop_at_the_first
    injection = sampler.inject("plasma", 12)
    sampler.on_exchange = None
    # The stop waited for the injection, and went out after it.
    assert sim.received_lines[-1] == "HOME"
    assert injection.lines == sim.received_lines[:-1]
    assert "DOWN=50" in injection.lines and injection.lines[-1] == "RES AUX=1"
    assert inner[0].lines == ["HOME"]
    assert sampler.last is injection


def test_an_exception_in_on_exchange_stops_the_injection_and_leaves_the_sampler_safe(sim, sampler):
    def stop_at_down(exchange):
        if exchange.line.startswith("DOWN="):
            raise RuntimeError("the script stops here")

    sampler.on_exchange = stop_at_down
    with pytest.raises(RuntimeError, match="the script stops here"):
        sampler.inject("plasma", 12)
    state = sim.state
    assert not state.aux1_on and not state.rinse_pump_on and state.home and not state.probe_down
    # The exchanges after the one the callback raised on are still recorded, the safe stop's too.
    assert sampler.last.outcome is trevora.Outcome.INTERRUPTED
    assert sampler.last.lines == sim.received_lines
    assert "DOWN=50" in sim.received_lines and sim.received_lines[-1] == "HOME"
    sampler.on_exchange = None
    assert sampler.inject("plasma", 12).outcome is trevora.Outcome.INJECTED


def test_pulse_and_stop_send_their_commands(sim, sampler):
    assert sampler.pulse().outcome is trevora.Outcome.DONE
    assert sampler.stop().outcome is trevora.Outcome.DONE
    assert sim.received_lines == PULSE + ["HOME"]
    assert sim.state.home


def test_a_run_yields_each_sample_and_with_keep_going_passes_a_refusal(sim, sampler):
    trevora.Method(rack_types=RACKS, standards=1, down_value=50).save("standards")
    sim.faults = {"refuse": "STD="}
    samples = [("plasma", 3), {"method": "standards", "vial": 2}, ("plasma", "4")]
    with pytest.raises(trevora.RefusedError):
        list(sampler.run(samples))
    sim.clear_transcript()
    results = list(sampler.run(samples, keep_going=True))
    assert [r.outcome for r in results] == [trevora.Outcome.INJECTED, trevora.Outcome.REFUSED,
                                            trevora.Outcome.INJECTED]
    assert [r.vial for r in results] == [3, 2, 4]
    assert sim.received_lines.count("STD=2") == 3


@pytest.mark.parametrize("samples, error, words", [
    ([("plasma", 3), ("plasma", 500)], trevora.UsageError, "500"),
    ([("plasma", 3), ("nothing", 4)], trevora.MethodError, "nothing"),
    ([("plasma", 3), ("plasma", -1)], trevora.UsageError, "-1"),
    ([("plasma", 3), ("plasma", "x1")], trevora.UsageError, "x1"),
])
def test_a_list_with_a_bad_sample_sends_nothing(sim, plasma, samples, error, words):
    with trevora.Sampler(sim) as sampler:
        with pytest.raises(error, match=words):
            list(sampler.run(samples))
    assert sim.received_lines == []


def test_a_broken_method_raises_method_error_naming_the_key_before_anything_is_sent(sim, methods_dir):
    (methods_dir / "broken.tx500").write_text(
        'kind = "TalvaneTX500"\nversion = 1\nrack_types = [0, 2, 3, 4]\nrinse = 0\nstandards = 0\n'
        'rinse_time = 0\ndown_time = "five"\ndefault_vial = 1\ndown_value = 50\n')
    with trevora.Sampler(sim) as sampler:
        with pytest.raises(trevora.MethodError) as caught:
            sampler.inject("broken", 3)
    assert (caught.value.key, caught.value.line) == ("down_time", 7)
    assert caught.value.file == str(methods_dir / "broken.tx500")
    assert sim.received_lines == []


def test_another_thread_runs_while_an_injection_waits(sim, sampler):
    trevora.Method(rack_types=RACKS, down_time=1, down_value=50).save("slow")
    sampler.stop()
    pulses_before = len(sim.state.aux1_pulses)
    seen_inside = threading.Event()
    done = threading.Event()

    def watch():
        # The probe down and the start pulse not yet given: only while the injection runs.
        while not done.is_set():
            state = sim.state
            if state.probe_down and len(state.aux1_pulses) == pulses_before:
                seen_inside.set()
            done.wait(0.005)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        injection = sampler.inject("slow", 5)
    finally:
        done.set()
        watcher.join(10)
    assert injection.outcome is trevora.Outcome.INJECTED
    assert len(sim.state.aux1_pulses) == pulses_before + 1
    assert seen_inside.is_set()


def test_an_injection_runs_on_a_thread_of_the_script(sim, sampler):
    results = []
    worker = threading.Thread(target=lambda: results.append(sampler.inject("plasma", 7)))
    worker.start()
    worker.join(30)
    assert not worker.is_alive()
    assert results[0].outcome is trevora.Outcome.INJECTED
    assert "POS=6" in sim.received_lines


def test_calls_from_two_threads_at_once_each_tell_their_own_exchanges(sim, sampler):
    """The second waits for the first; neither takes the other's lines, nor loses its own."""
    trevora.Method(rack_types=RACKS, down_time=1, down_value=50).save("slow")
    results = {}
    first = threading.Thread(target=lambda: results.update(first=sampler.inject("slow", 5)))
    first.start()
    assert sim.wait_for_lines(1, timeout=30)  # the first call is under way
    second = threading.Thread(target=lambda: results.update(second=sampler.stop()))
    second.start()
    first.join(30)
    second.join(30)
    assert results["first"].lines == ["HOME", "TRAY=21", "POS=4", "DOWN=50"] + PULSE
    assert results["second"].lines == ["HOME"]
    assert sim.received_lines == results["first"].lines + ["HOME"]


def test_the_port_comes_from_the_registry_when_none_is_given(sim, plasma, tmp_path):
    registry = tmp_path / "lab-registry.toml"
    registry.write_text(f'[Inlets.InletKernel.Trevora]\nPort = "{sim.port}"\n')
    with trevora.Sampler(registry=registry) as sampler:
        assert (sampler.source, sampler.device) == ("registry", sim.port)
        sampler.stop()
    assert sim.received_lines == ["HOME"]


def test_without_a_port_the_simulator_is_used_only_when_asked(plasma):
    with pytest.raises(trevora.PortError):
        trevora.Sampler()
    with trevora.Sampler(simulator=True) as sampler:
        assert sampler.source == "simulator"
        assert sampler.device.startswith("/dev/pts/")
        assert sampler.stop().outcome is trevora.Outcome.DONE


@pytest.mark.parametrize("port, words", [
    ("/dev/nothing-here", "/dev/nothing-here"),
    ("/etc/passwd", "/etc/passwd"),
])
def test_a_port_that_does_not_open_raises_port_error_with_the_device(port, words):
    with pytest.raises(trevora.PortError, match=words):
        trevora.Sampler(port)


def test_one_sampler_at_a_time_and_a_closed_one_says_so(sim, plasma):
    with trevora.Sampler(sim) as sampler:
        with pytest.raises(trevora.Error, match="open already"):
            trevora.Sampler(sim)
    assert sampler.closed
    with pytest.raises(trevora.Error, match="closed"):
        sampler.stop()
    with trevora.Sampler(sim) as again:
        assert again.stop().outcome is trevora.Outcome.DONE


def test_methods_names_the_folder_for_as_long_as_the_sampler_is_open(sim, methods_dir, tmp_path):
    lab = tmp_path / "lab methods"
    lab.mkdir()
    trevora.Method(rack_types=RACKS, down_value=-20).save(lab / "Lab only.tx500")
    with trevora.Sampler(sim, methods=lab) as sampler:
        assert trevora.methods_folder() == str(lab)
        assert sampler.inject("Lab only", 12).outcome is trevora.Outcome.INJECTED
    assert "DOWN=-20" in sim.received_lines and "POS=11" in sim.received_lines
    assert trevora.methods_folder() == str(methods_dir)
    with trevora.Sampler(sim) as sampler:
        with pytest.raises(trevora.MethodError, match="Lab only"):
            sampler.inject("Lab only", 12)


def test_a_folder_named_in_another_encoding_holds_methods_and_names_ports(sim, tmp_path, monkeypatch):
    folder = latin1_folder(tmp_path)
    monkeypatch.setenv("TREVORA_METHODS", folder)
    trevora.Method(rack_types=RACKS, down_value=50).save("plasma")
    with trevora.Sampler(sim) as sampler:
        assert sampler.inject("plasma", 12).outcome is trevora.Outcome.INJECTED
        assert sampler.inject(os.path.join(folder, "plasma"), 12).outcome is trevora.Outcome.INJECTED
    assert sim.received_lines[-4:] == ["POS=11", "DOWN=50"] + PULSE
    with pytest.raises(trevora.PortError) as caught:
        trevora.Sampler(os.path.join(folder, "ttyUSB0"))
    assert "M\\xfcller" in str(caught.value)


@pytest.mark.parametrize("bad, error, words", [
    (("plasma", 500), trevora.UsageError, "vial 500 is not in the racks"),
    (("nothing", 4), trevora.MethodError, "no such method"),
    (("plasma", "x1"), trevora.UsageError, "'x1' is not a whole number"),
    ("plasma", trevora.UsageError, "a sample is (method, vial)"),
])
def test_a_bad_sample_of_a_long_list_says_which_it_is(sim, plasma, bad, error, words):
    samples = [("plasma", vial) for vial in range(1, 40)] + [bad] + [("plasma", 1)]
    with trevora.Sampler(sim) as sampler:
        with pytest.raises(error) as caught:
            list(sampler.run(samples))
        assert sim.received_lines == []
        assert str(caught.value).startswith("sample 40: ") and words in str(caught.value)
        # A generator is checked as it comes: the two samples before the bad one ran.
        with pytest.raises(error) as caught:
            list(sampler.run(sample for sample in samples[:2] + [bad]))
        assert str(caught.value).startswith("sample 3: ") and words in str(caught.value)
        assert sim.received_lines.count("SET AUX=1") == 2
