"""SIGINT, SIGTERM and SIGQUIT to the real server while an injection runs: the exchange in
progress ends, the sampler is made safe (output reset, rinse pump off, probe home), the response
streams still open end, the server ends with status 0 (under AddressSanitizer: with no leak), and
the port is free for the next one at once. A sampler that refuses the safe stop: the server says
what may be left set and exits 3. A signal ignored at start stays ignored. Ctrl-Z (SIGTSTP): the
sampler made safe before the server stops; continued, it serves again; an ending signal during
that safe stop ends it instead."""

import os
import signal
import threading
import time
import unittest

import grpc

import silaharness as h


def drain(stream, done):
    """Reads a response stream to its end, whatever ends it."""
    try:
        for _ in stream:
            pass
    except grpc.RpcError:
        pass
    done.set()


def wait_until_stopped(pid, timeout=h.WAIT_S):
    """True once the process is stopped (state T in /proc), False when the time runs out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % pid) as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return True
        time.sleep(0.02)
    return False


def wait_until_ended_or_stopped(popen, timeout=h.WAIT_S):
    """"ended" once the process has ended, "stopped" once it is stopped (state T), None when the
    time runs out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if popen.poll() is not None:
            return "ended"
        with open("/proc/%d/stat" % popen.pid) as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return "stopped"
        time.sleep(0.02)
    return None


class SignalTest(h.TempFolderTest):
    cases = [
        # signal, method settings, the phase to signal in, the lines at the simulator
        (signal.SIGTERM, dict(down_time=60), "down wait", ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"]),
        (signal.SIGINT, dict(rinse=1, rinse_time=60), "rinse", ["HOME", "TRAY=60", "RINSE", "PUMP OFF", "HOME"]),
        (signal.SIGQUIT, dict(down_time=60), "down wait", ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"]),
    ]

    def test_a_signal_makes_the_sampler_safe(self):
        for sig, settings, phase, lines in self.cases:
            with self.subTest(signal=sig.name, phase=phase):
                folder = self.path(sig.name)
                os.makedirs(folder)
                fixture = h.SamplerFixture(h.SubFolder(self, folder))
                h.write_method(fixture.methods, "long", **settings)
                uuid = fixture.inject(5, "long")
                self.assertTrue(fixture.wait_for_phase(uuid, phase))
                # Streams still open when the signal comes end with the server, which does not wait on them.
                open_streams = [fixture.sampler.Subscribe_State(fixture.msg.Subscribe_State_Parameters(), timeout=4 * h.WAIT_S),
                                fixture.sampler.Inject_Info(uuid, timeout=4 * h.WAIT_S)]
                ended = [threading.Event() for _ in open_streams]
                for stream, done in zip(open_streams, ended):
                    threading.Thread(target=drain, args=(stream, done), daemon=True).start()
                unread = fixture.sampler.Subscribe_CurrentVial(fixture.msg.Subscribe_CurrentVial_Parameters(), timeout=h.WAIT_S)
                next(unread)  # one value read, the rest left unread
                self.assertEqual(fixture.server.signal(sig), 0, fixture.server.err.text())
                self.assertTrue(all(done.wait(h.WAIT_S) for done in ended), "a stream outlived the server")
                unread.cancel()
                self.assertEqual(fixture.sim.received_lines(), lines)
                self.assertIsNotNone(fixture.server.err.wait_for("making the sampler safe", timeout=0))
                # The port is free again: another server opens it at once.
                again = h.Server(self.path(sig.name, "config2"), ["--port", fixture.sim.device, "--registry",
                                                                   self.path(sig.name, "registry.toml")])
                self.addCleanup(again.kill)
                self.assertEqual(again.stop(), 0, again.err.text())

    def test_a_signal_inside_the_pulse_resets_the_output(self):
        fixture = h.SamplerFixture(self)
        h.write_method(fixture.methods, "plain")
        uuid = fixture.inject(5, "plain")
        self.assertTrue(fixture.wait_for_phase(uuid, "pulse"))
        self.assertEqual(fixture.server.signal(signal.SIGTERM), 0, fixture.server.err.text())
        lines = fixture.sim.received_lines()
        self.assertEqual(lines[:4], ["HOME", "TRAY=60", "POS=4", "DOWN=50"])
        self.assertEqual(lines[4], "SET AUX=1")
        # Whether the signal came inside the pulse's second or just after it: the output is reset.
        self.assertEqual(lines[5], "RES AUX=1")
        self.assertNotIn("SET AUX=1", lines[5:])

    def test_a_safe_stop_the_sampler_refuses_is_said_and_the_exit_is_not_0(self):
        fixture = h.SamplerFixture(self, sim_args=["--refuse", "RES AUX"])
        h.write_method(fixture.methods, "plain", down_time=2)
        uuid = fixture.inject(5, "plain")
        self.assertTrue(fixture.wait_for_phase(uuid, "pulse"))
        self.assertEqual(fixture.server.signal(signal.SIGTERM), 3, fixture.server.err.text())
        lines = fixture.sim.received_lines()
        self.assertEqual(lines[:5], ["HOME", "TRAY=60", "POS=4", "DOWN=50", "SET AUX=1"])
        # The refused reset is tried again, and nothing else goes out: the probe stays down.
        self.assertEqual(set(lines[5:]), {"RES AUX=1"})
        self.assertGreater(len(lines[5:]), 3)
        self.assertIsNotNone(fixture.server.err.wait_for(
            r"^trevora-sila: the sampler was not made safe: .*RES AUX=1.*; the auxiliary output may be set and the probe "
            r"may be down$", timeout=0), fixture.server.err.text())
        self.assertIsNone(fixture.server.err.wait_for(r"^trevora-sila: stopped$", timeout=0), fixture.server.err.text())

    def test_ctrl_z_makes_the_sampler_safe_before_the_server_stops_and_it_serves_again_when_continued(self):
        fixture = h.SamplerFixture(self)
        h.write_method(fixture.methods, "long", down_time=60)
        uuid = fixture.inject(5, "long")
        self.assertTrue(fixture.wait_for_phase(uuid, "down wait"))
        fixture.server.popen.send_signal(signal.SIGTSTP)
        self.assertIsNotNone(fixture.server.err.wait_for(r"^trevora-sila: suspended$"), fixture.server.err.text())
        self.assertTrue(wait_until_stopped(fixture.server.popen.pid), fixture.server.err.text())
        # Stopped with the sampler safe: the down wait cut short, the probe home.
        self.assertEqual(fixture.sim.received_lines(), ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"])
        fixture.server.popen.send_signal(signal.SIGCONT)
        self.assertIsNotNone(fixture.server.err.wait_for(r"^trevora-sila: serving again$"), fixture.server.err.text())
        error = fixture.error_of(fixture.sampler.Inject_Result, uuid)
        self.assertEqual(error.definedExecutionError.errorIdentifier.rsplit("/", 1)[-1], "Stopped")
        # The next injection runs whole.
        h.write_method(fixture.methods, "quick")
        again = fixture.inject(6, "quick")
        self.assertEqual(fixture.infos(again)[-1].commandStatus, fixture.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(fixture.sim.received_lines()[-2:], ["SET AUX=1", "RES AUX=1"])
        self.assertEqual(fixture.server.stop(), 0, fixture.server.err.text())

    def test_a_signal_that_ends_the_server_during_the_safe_stop_of_ctrl_z_ends_it_instead_of_stopping_it(self):
        # A kill, or the terminal closed, while the safe stop's HOME is still out (every answer
        # leaves 1.5 s late): stopped, the server would hold the port until someone continued it.
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                folder = self.path(sig.name)
                os.makedirs(folder)
                fixture = h.SamplerFixture(h.SubFolder(self, folder), sim_args=["--delay", "1500"])
                h.write_method(fixture.methods, "long", down_time=60)
                uuid = fixture.inject(5, "long")
                self.assertTrue(fixture.wait_for_phase(uuid, "down wait"))
                fixture.server.popen.send_signal(signal.SIGTSTP)
                self.assertIsNotNone(fixture.server.err.wait_for(r"^trevora-sila: SIGTSTP: making the sampler safe"),
                                     fixture.server.err.text())
                deadline = time.monotonic() + h.WAIT_S
                while len(fixture.sim.received_lines()) < 5 and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(fixture.sim.received_lines(), ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"])
                fixture.server.popen.send_signal(sig)
                self.assertEqual(wait_until_ended_or_stopped(fixture.server.popen), "ended", fixture.server.err.text())
                self.assertEqual(fixture.server.wait(), 0, fixture.server.err.text())
                self.assertIsNone(fixture.server.err.wait_for(r"^trevora-sila: suspended$", timeout=0),
                                  fixture.server.err.text())
                self.assertIsNotNone(fixture.server.err.wait_for(r"^trevora-sila: stopped$", timeout=0),
                                     fixture.server.err.text())
                self.assertEqual(fixture.sim.received_lines(), ["HOME", "TRAY=60", "POS=4", "DOWN=50", "HOME"])
                # The port is free again: another server opens it at once.
                again = h.Server(self.path(sig.name, "config2"), ["--port", fixture.sim.device, "--registry",
                                                                   self.path(sig.name, "registry.toml")])
                self.addCleanup(again.kill)
                self.assertEqual(again.stop(), 0, again.err.text())

    def test_a_signal_ignored_at_start_stays_ignored(self):
        fixture = h.SamplerFixture(h.SubFolder(self, self.path("ignored")))
        # The server again, started as a shell starts a background job: SIGQUIT ignored.
        fixture.server.kill()
        ignored = h.Process(["/bin/bash", "-c", "trap '' QUIT; exec \"$@\"", "bash", h.SERVER, "--config", fixture.config,
                             "--listen", "127.0.0.1:0", "--no-discovery", "--port", fixture.sim.device, "--registry",
                             self.path("ignored", "registry.toml")])
        self.addCleanup(ignored.kill)
        self.assertIsNotNone(ignored.out.wait_for(r"^trevora-sila: listening on "), ignored.err.text())
        self.assertIsNone(ignored.signal(signal.SIGQUIT, timeout=1))
        self.assertEqual(ignored.signal(signal.SIGTERM), 0, ignored.err.text())


if __name__ == "__main__":
    unittest.main()
