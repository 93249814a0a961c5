"""A sampler that refuses a command or does not answer, behind the autosampler feature: the
injection ends with the defined error of the host library's outcome, nothing after the fault
reaches the sampler, and the server still shuts down cleanly."""

import unittest

import silaharness as h

ERROR = h.AUTOSAMPLER_FQI + "/DefinedExecutionError/"


class SamplerFaultTest(h.TempFolderTest):
    cases = [
        # simulator fault, vial, the defined error, what its message names, the lines at the simulator
        (["--refuse", "POS="], 3, "CommandRefused", "POS=2", ["HOME", "TRAY=60"] + ["POS=2"] * 3),
        (["--error-reply", "NO:"], 3, "CommandRefused", "HOME", ["HOME"] * 3),
        (["--silent"], 3, "SamplerSilent", "did not answer", None),
    ]

    def test_the_sampler_refuses_or_is_silent(self):
        for n, (sim_args, vial, identifier, said, lines) in enumerate(self.cases):
            with self.subTest(fault=sim_args):
                f = h.SamplerFixture(h.SubFolder(self, self.path(str(n))), sim_args)
                h.write_method(f.methods, "plain")
                uuid = f.inject(vial, "plain")
                self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedWithError)
                error = f.error_of(f.sampler.Inject_Result, uuid)
                self.assertEqual(error.WhichOneof("error"), "definedExecutionError")
                self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + identifier)
                self.assertIn(said, error.definedExecutionError.message)
                received = f.sim.received_lines()
                if lines is not None:
                    self.assertEqual(received, lines)
                self.assertNotIn("DOWN=50", received)
                self.assertNotIn("SET AUX=1", received)
                self.assertEqual(f.server.stop(), 0, f.server.err.text())
                f.sim.kill()

    def test_a_connection_lost_mid_injection_is_opened_again_for_the_stop(self):
        # A device server that closes the connection with DOWN=50 out (halfway through its answer,
        # so that the command is out for certain), and takes the next one: Stop opens the port
        # again and sends the probe home, and the server then ends with it safe.
        f = h.SamplerFixture(self, ["--hangup-mid", "4"], tcp=True)
        h.write_method(f.methods, "plain")
        uuid = f.inject(5, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedWithError)
        error = f.error_of(f.sampler.Inject_Result, uuid)
        self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + "SamplerSilent")
        f.sampler.Stop(f.msg.Stop_Parameters(), timeout=h.WAIT_S)
        self.assertEqual(f.sim.received_lines(), ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"])
        self.assertEqual(f.server.stop(), 0, f.server.err.text())

    def test_a_device_server_lost_in_a_wait_and_back_is_reached_again_by_the_next_stop(self):
        # The device server goes away during the down wait, so that the Stop's safe stop is what
        # meets the closed connection; it comes back on the same port: the next Stop opens the
        # port again and sends the probe home, and the next injection gives the tray again.
        f = h.SamplerFixture(self, tcp=True)
        h.write_method(f.methods, "plain", down_time=30)
        uuid = f.inject(5, "plain")
        self.assertTrue(f.wait_for_phase(uuid, "down wait"))
        f.sim.kill()
        error = f.error_of(f.sampler.Stop, f.msg.Stop_Parameters())
        self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + "SamplerSilent")
        self.assertIn("HOME: tcp://127.0.0.1:%d: the device server closed the connection" % f.sim.tcp_port,
                      error.definedExecutionError.message)

        back = h.Simulator(h.SubFolder(self, self.path("back")).folder, ["--tcp", str(f.sim.tcp_port)])
        self.addCleanup(back.kill)
        f.sampler.Stop(f.msg.Stop_Parameters(), timeout=h.WAIT_S)
        self.assertEqual(back.received_lines(), ["HOME"])
        h.write_method(f.methods, "plain")
        uuid = f.inject(5, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(back.received_lines(), ["HOME", "HOME", "TRAY=60", "POS=4", "DOWN=50", "SET AUX=1", "RES AUX=1"])
        self.assertEqual(f.server.stop(), 0, f.server.err.text())

    def test_a_device_server_restarted_while_the_server_is_idle_is_reached_by_the_next_injection(self):
        # Nothing is under way when the device server goes and comes back on its port: the next
        # injection finds the old connection closed before it sends anything, opens the port
        # again and injects, the tray given again.
        f = h.SamplerFixture(self, tcp=True)
        h.write_method(f.methods, "plain")
        uuid = f.inject(5, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        f.sim.kill()
        back = h.Simulator(h.SubFolder(self, self.path("back")).folder, ["--tcp", str(f.sim.tcp_port)])
        self.addCleanup(back.kill)
        uuid = f.inject(6, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(back.received_lines(), ["HOME", "TRAY=60", "POS=5", "DOWN=50", "SET AUX=1", "RES AUX=1"])
        self.assertEqual(f.server.stop(), 0, f.server.err.text())

    def test_a_device_server_gone_for_good_makes_stop_say_the_sampler_is_silent(self):
        # Nothing refused anything: the connection is gone and no new one is taken.
        f = h.SamplerFixture(self, ["--hangup-mid", "4"], tcp=True)
        h.write_method(f.methods, "plain")
        uuid = f.inject(5, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedWithError)
        f.sim.kill()
        error = f.error_of(f.sampler.Stop, f.msg.Stop_Parameters())
        self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + "SamplerSilent")
        self.assertIn("The sampler was not made safe", error.definedExecutionError.message)
        self.assertEqual(f.server.stop(), 3, f.server.err.text())


if __name__ == "__main__":
    unittest.main()
