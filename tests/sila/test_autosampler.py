"""The autosampler feature against trevora-sim: an observable injection (progress, phases, the
exact lines at the simulator, the result), the errors as the standard encodes them, Stop in the
middle, one command at a time, and the observable properties."""

import os
import re
import threading
import time
import unittest
import uuid as uuidlib

import grpc

import silaharness as h

PARAMETER = h.AUTOSAMPLER_FQI + "/Command/Inject/Parameter/"
ERROR = h.AUTOSAMPLER_FQI + "/DefinedExecutionError/"


class InjectionTest(h.TempFolderTest):
    def setUp(self):
        super().setUp()
        self.f = h.SamplerFixture(self)
        self.fw = self.f.fw

    def test_an_observable_injection(self):
        # Racks of 60: vial 62 is rack 2, place 2, sampler position 62 ("POS=61").
        h.write_method(self.f.methods, "plasma", rack_types=(3, 3, 3, 3), rinse=1, rinse_time=1, down_time=1)
        states = []
        state_stream = self.f.sampler.Subscribe_State(self.f.msg.Subscribe_State_Parameters(), timeout=4 * h.WAIT_S)
        first = threading.Event()

        def read_states():
            try:
                for response in state_stream:
                    states.append(response.State.value)
                    first.set()
            except grpc.RpcError as error:
                if error.code() != grpc.StatusCode.CANCELLED:
                    raise

        reader = threading.Thread(target=read_states, daemon=True)
        reader.start()
        self.assertTrue(first.wait(h.WAIT_S))
        uuid = self.f.inject(62, "plasma")
        self.assertRegex(uuid.value, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        phases = []
        phase_reader = threading.Thread(target=lambda: phases.extend(self.f.phases(uuid)), daemon=True)
        phase_reader.start()
        infos = self.f.infos(uuid)
        phase_reader.join(h.WAIT_S)

        progress = [i.progressInfo.value for i in infos]
        self.assertEqual(progress, sorted(progress), "progress went back")
        self.assertTrue(any(0.0 < p < 1.0 for p in progress), progress)
        self.assertEqual(infos[-1].commandStatus, self.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(progress[-1], 1.0)
        self.assertTrue(all(i.commandStatus == self.fw.ExecutionInfo.running for i in infos[:-1]
                            if i.commandStatus != self.fw.ExecutionInfo.waiting))
        remaining = [i.estimatedRemainingTime.seconds + i.estimatedRemainingTime.nanos / 1e9 for i in infos[:-1]]
        self.assertTrue(all(0.0 <= r <= 3.0 for r in remaining), remaining)

        self.assertEqual(phases, ["tray", "rinse", "tray", "position", "down wait", "pulse"])
        result = self.f.result(uuid)
        self.assertEqual((result.Vial.value, result.Position.value), (62, 62))
        self.assertEqual(self.f.sim.received_lines(), ["HOME", "TRAY=60", "RINSE", "PUMP OFF", "TRAY=60", "POS=61",
                                                       "DOWN=50", "SET AUX=1", "RES AUX=1"])
        # A finished execution stays readable: the same result, and Info ends at once.
        self.assertEqual(self.f.result(uuid), result)
        self.assertEqual(self.f.infos(uuid)[-1].commandStatus, self.fw.ExecutionInfo.finishedSuccessfully)

        vial = self.f.sampler.Subscribe_CurrentVial(self.f.msg.Subscribe_CurrentVial_Parameters(), timeout=h.WAIT_S)
        self.assertEqual(next(vial).CurrentVial.value, 62)
        vial.cancel()
        state_stream.cancel()
        reader.join(h.WAIT_S)
        self.assertEqual(states[0], "idle")
        self.assertIn("injecting", states)
        self.assertEqual(states[-1], "idle")

    def test_errors_before_and_around_an_injection(self):
        h.write_method(self.f.methods, "slow", down_time=3)
        h.write_method(self.f.methods, "small", rack_types=(0, 0, 0, 0))  # 4 racks of 21: vials 1 to 84
        with open(self.path("methods", "broken.tx500"), "w", encoding="utf-8") as broken:
            broken.write('kind = "TalvaneTX500"\nversion = 1\nrack_types = [3, 3\n')
        invalid = [
            (0, "slow", "Vial", "out of range"),
            (10001, "slow", "Vial", "out of range"),
            (-5, "slow", "Vial", "out of range"),
            (None, "slow", "Vial", "missing"),
            (1, None, "Method", "missing"),
            (1, "", "Method", "not a method name"),
            (1, "../../etc/passwd", "Method", "not a method name"),
            (1, "x" * 256, "Method", "not a method name"),
            # Quoted back in full, this one made an error past the 8 KiB of header a client takes.
            (1, "x" * 20000, "Method", "not a method name"),
        ]
        for vial, method, parameter, said in invalid:
            with self.subTest(vial=vial, method=(method or "")[:20]):
                request = self.f.msg.Inject_Parameters()
                if vial is not None:
                    request.Vial.value = vial
                if method is not None:
                    request.Method.value = method
                error = self.f.error_of(self.f.sampler.Inject, request)
                self.assertEqual(error.WhichOneof("error"), "validationError")
                self.assertEqual(error.validationError.parameter, PARAMETER + parameter)
                self.assertIn(said, error.validationError.message)
        self.assertEqual(self.f.sim.received_lines(), [])

        for value in (str(uuidlib.uuid4()), "0" * 20000):
            unknown = self.fw.CommandExecutionUUID(value=value)
            for call in (self.f.sampler.Inject_Result, lambda u, timeout: list(self.f.sampler.Inject_Info(u, timeout=timeout)),
                         lambda u, timeout: list(self.f.sampler.Inject_Intermediate(u, timeout=timeout))):
                with self.subTest(unknown_uuid=value[:40], call=call):
                    error = self.f.error_of(call, unknown)
                    self.assertEqual(error.frameworkError.errorType, self.fw.FrameworkError.INVALID_COMMAND_EXECUTION_UUID)

        uuid = self.f.inject(1, "slow")
        error = self.f.error_of(self.f.sampler.Inject_Result, uuid)
        self.assertEqual(error.frameworkError.errorType, self.fw.FrameworkError.COMMAND_EXECUTION_NOT_FINISHED)
        # One command at the sampler at a time.
        for name, call in [("Inject", lambda: self.f.sampler.Inject(
                                self.f.msg.Inject_Parameters(Vial=self.fw.Integer(value=2), Method=self.fw.String(value="slow")),
                                timeout=h.WAIT_S)),
                           ("Pulse", lambda: self.f.sampler.Pulse(self.f.msg.Pulse_Parameters(), timeout=h.WAIT_S))]:
            with self.subTest(second=name):
                with self.assertRaises(grpc.RpcError) as caught:
                    call()
                error = h.sila_error(caught.exception)
                self.assertEqual(error.frameworkError.errorType, self.fw.FrameworkError.COMMAND_EXECUTION_NOT_ACCEPTED)
        # The UUID is compared without regard to case.
        self.assertEqual(self.f.infos(self.fw.CommandExecutionUUID(value=uuid.value.upper()))[-1].commandStatus,
                         self.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(self.f.result(uuid).Vial.value, 1)
        self.assertEqual(self.f.sim.received_lines().count("DOWN=50"), 1)

        failing = [
            (500, "small", "VialNotInRack", "500"),
            (1, "nosuchmethod", "MethodUnusable", "No such method: \"nosuchmethod\"; the server's methods folder holds "),
            (1, "broken", "MethodUnusable", "The method \"broken\" did not load: broken.tx500:"),
        ]
        before = len(self.f.sim.received_lines())
        for vial, method, identifier, said in failing:
            with self.subTest(vial=vial, method=method):
                uuid = self.f.inject(vial, method)
                infos = self.f.infos(uuid)
                self.assertEqual(infos[-1].commandStatus, self.fw.ExecutionInfo.finishedWithError)
                error = self.f.error_of(self.f.sampler.Inject_Result, uuid)
                self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + identifier)
                self.assertIn(said, error.definedExecutionError.message)
                # None of the server's paths reach the client; they are in the server's own log.
                self.assertNotIn("/", error.definedExecutionError.message)
                if identifier == "MethodUnusable":
                    self.assertIsNotNone(self.f.server.err.wait_for(
                        re.escape(os.path.join(self.f.methods, method + ".tx500")), timeout=h.WAIT_S), self.f.server.err.text())
        self.assertEqual(len(self.f.sim.received_lines()), before, "a failed check sent something")

    def test_an_error_that_names_a_file_of_another_encoding_reaches_the_client(self):
        # A method copied in under a Latin-1 name: the list of methods in the error names it, and
        # the client still reads the error, the byte written as \xfc.
        h.write_method(self.f.methods, "plain")
        with open(os.path.join(os.fsencode(self.f.methods), "M\u00fcller.tx500".encode("latin-1")), "w") as latin1:
            latin1.write("")
        uuid = self.f.inject(1, "nosuchmethod")
        self.assertEqual(self.f.infos(uuid)[-1].commandStatus, self.fw.ExecutionInfo.finishedWithError)
        error = self.f.error_of(self.f.sampler.Inject_Result, uuid)
        self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + "MethodUnusable")
        self.assertIn("No such method: \"nosuchmethod\"; the server's methods folder holds these: M\\xfcller, plain.",
                      error.definedExecutionError.message)

    def test_the_error_of_a_missing_method_reaches_the_client_from_a_large_methods_folder(self):
        # The error lists the folder's methods; for 600 of them, in full, it passed the 8 KiB of
        # header a client takes, and the client got RESOURCE_EXHAUSTED instead of the reason.
        names = ["method%04d" % n for n in range(600)]
        for name in names:
            with open(os.path.join(self.f.methods, name + ".tx500"), "w", encoding="utf-8"):
                pass
        uuid = self.f.inject(1, "nosuchmethod")
        self.assertEqual(self.f.infos(uuid)[-1].commandStatus, self.fw.ExecutionInfo.finishedWithError)
        error = self.f.error_of(self.f.sampler.Inject_Result, uuid)
        self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + "MethodUnusable")
        message = error.definedExecutionError.message
        self.assertTrue(message.startswith("No such method: \"nosuchmethod\"; the server's methods folder holds these: "
                                           "method0000, method0001, "), message[:200])
        self.assertTrue(message.endswith(", method0598, method0599."), message[-200:])
        self.assertRegex(message, r"\[\d+ bytes left out\]")
        self.assertEqual(self.f.sim.received_lines(), [])

    def test_stop_in_the_middle(self):
        h.write_method(self.f.methods, "long", down_time=60)
        uuid = self.f.inject(5, "long")
        self.assertTrue(self.f.wait_for_phase(uuid, "down wait"))
        self.f.sampler.Stop(self.f.msg.Stop_Parameters(), timeout=h.WAIT_S)
        infos = self.f.infos(uuid)
        self.assertEqual(infos[-1].commandStatus, self.fw.ExecutionInfo.finishedWithError)
        error = self.f.error_of(self.f.sampler.Inject_Result, uuid)
        self.assertEqual(error.definedExecutionError.errorIdentifier, ERROR + "Stopped")
        lines = self.f.sim.received_lines()
        self.assertEqual(lines, ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"])
        # The sampler takes the next command.
        h.write_method(self.f.methods, "quick")
        uuid = self.f.inject(6, "quick")
        self.assertEqual(self.f.infos(uuid)[-1].commandStatus, self.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(self.f.sim.received_lines()[5:], ["POS=5", "DOWN=50", "SET AUX=1", "RES AUX=1"])
        # Stop with nothing running sends the probe home.
        self.f.sampler.Stop(self.f.msg.Stop_Parameters(), timeout=h.WAIT_S)
        self.assertEqual(self.f.sim.received_lines()[-1], "HOME")

    def test_stop_during_a_pulse(self):
        outcome = {}

        def pulse():
            try:
                self.f.sampler.Pulse(self.f.msg.Pulse_Parameters(), timeout=h.WAIT_S)
                outcome["error"] = None
            except grpc.RpcError as error:
                outcome["error"] = h.sila_error(error)

        caller = threading.Thread(target=pulse, daemon=True)
        caller.start()
        deadline = time.monotonic() + h.WAIT_S
        while "SET AUX=1" not in self.f.sim.received_lines() and time.monotonic() < deadline:
            time.sleep(0.01)
        # Inside the pulse's second: the output is reset at once, not a second later.
        self.f.sampler.Stop(self.f.msg.Stop_Parameters(), timeout=h.WAIT_S)
        caller.join(h.WAIT_S)
        self.assertEqual(self.f.sim.received_lines(), ["SET AUX=1", "RES AUX=1", "HOME"])
        self.assertIsNotNone(outcome.get("error"), "the pulse was reported done")
        self.assertEqual(outcome["error"].definedExecutionError.errorIdentifier, ERROR + "Stopped")

    def test_pulse(self):
        self.f.sampler.Pulse(self.f.msg.Pulse_Parameters(), timeout=h.WAIT_S)
        self.assertEqual(self.f.sim.received_lines(), ["SET AUX=1", "RES AUX=1"])


class StreamTest(h.TempFolderTest):
    def test_subscribe_and_cancel_leave_no_stream_open(self):
        f = h.SamplerFixture(self, server_args=["--verbose"])
        h.write_method(f.methods, "quick")
        uuid = f.inject(1, "quick")
        f.infos(uuid)
        calls = [
            lambda: f.sampler.Subscribe_State(f.msg.Subscribe_State_Parameters(), timeout=h.WAIT_S),
            lambda: f.sampler.Subscribe_CurrentVial(f.msg.Subscribe_CurrentVial_Parameters(), timeout=h.WAIT_S),
        ]
        cycles = 50
        for n in range(cycles):
            stream = calls[n % len(calls)]()
            next(stream)  # the current value comes first
            stream.cancel()
        # Every stream the server opened is closed again, within the bound.
        pattern = re.compile(r"stream (\w+) (opened|closed) \((\d+) open\)$")
        deadline = time.monotonic() + h.WAIT_S
        while True:
            events = [m.groups() for m in map(pattern.search, f.server.err.text().splitlines()) if m]
            subscriptions = [e for e in events if e[0].startswith("Subscribe_")]
            if len(subscriptions) == 2 * cycles and events[-1][2] == "0" or time.monotonic() > deadline:
                break
            f.server.err.wait_for(r"closed \(0 open\)$", timeout=0.2, start=len(f.server.err.lines) - 1)
        self.assertEqual([e[1] for e in subscriptions].count("opened"), cycles)
        self.assertEqual([e[1] for e in subscriptions].count("closed"), cycles)
        self.assertEqual(events[-1][2], "0", events[-5:])
        self.assertEqual(sum(1 for e in subscriptions if e == ("Subscribe_State", "opened", e[2])), cycles // 2)
        self.assertEqual(f.server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
