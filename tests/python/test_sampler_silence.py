"""A sampler that stops answering: the module's own time-outs taken for real (about 16 s), then
trevora.CommunicationsError with what was sent. Each time-out reaches the script as it happens,
with its own time and send number, while the call still waits."""

import time

import trevora


def test_a_silent_sampler_raises_communications_error(sim, methods_dir):
    trevora.Method(rack_types=(0, 2, 3, 4), down_value=50).save("plasma")
    messages = []
    with trevora.Sampler(sim) as sampler:
        arrived = []

        def on_exchange(exchange):
            arrived.append(time.monotonic())
            messages.append(exchange)

        sampler.on_exchange = on_exchange
        sim.faults = {"silent": True}
        started = time.monotonic()
        try:
            sampler.stop()
        except trevora.CommunicationsError as error:
            caught = error
        else:
            raise AssertionError("a silent sampler gave no CommunicationsError")
    assert isinstance(caught, trevora.Error)
    assert caught.command == "HOME"
    assert caught.injection.outcome is trevora.Outcome.NO_ANSWER
    assert [(e.line, e.answer) for e in caught.injection.exchanges] == [("HOME", None)] * 4
    assert sim.received_lines == ["HOME"] * 4
    ended = time.monotonic()
    assert [e.send for e in caught.injection.exchanges] == [1, 2, 3, 4]
    assert [(e.line, e.answer, e.send) for e in messages] == [("HOME", None, n) for n in (1, 2, 3, 4)]
    # Each time-out at its own time, a whole time-out after the one before.
    times = [e.time for e in messages]
    assert all(later - earlier > 3 for earlier, later in zip(times, times[1:])), times
    assert times[0] - started > 3, (started, times)
    # The first reached the script while the call still waited for the other three.
    assert ended - arrived[0] > 8, (arrived, ended)
    assert "ommunications" in str(caught)
    # What may still be set is said (a sampler that went silent may have moved the probe or not).
    assert isinstance(caught.injection.left, str)
    assert not caught.injection.left or str(caught).endswith("; " + caught.injection.left)
