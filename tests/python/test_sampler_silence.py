"""A sampler that stops answering: the module's own time-outs taken for real (about 16 s), then
trevora.CommunicationsError with what was sent."""

import trevora


def test_a_silent_sampler_raises_communications_error(sim, methods_dir):
    trevora.Method(rack_types=(0, 2, 3, 4), down_value=50).save("plasma")
    messages = []
    with trevora.Sampler(sim) as sampler:
        sampler.on_exchange = messages.append
        sim.faults = {"silent": True}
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
    assert "ommunications" in str(caught)
