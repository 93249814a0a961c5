"""A sampler lost in the middle of a call (the USB adapter pulled, the device server gone): the
device hangs up with a command out and unanswered. CommunicationsError names that command, the
last one sent, and says what it may have left set; while the port does not open again, every
call sends nothing, names no command, and still says what the lost call may have left set."""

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
