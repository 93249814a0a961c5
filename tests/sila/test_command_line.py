"""trevora-sila's command line as a person meets it: --help and --version, each bad option refused
with status 2 and a message naming it, a port that does not open (4), an address it cannot listen
on (5), and the sampler found through the registry file of --registry when --port is not given."""

import os
import re
import signal
import socket
import unittest

import silaharness as h


class CommandLineTest(h.TempFolderTest):
    def run_server(self, args):
        """The exit status and both outputs of a server expected to end by itself."""
        process = h.Process([h.SERVER, "--config", self.path("config"), "--no-discovery"] + args,
                            env=dict(os.environ, TREVORA_REGISTRY=self.path("registry.toml")))
        self.addCleanup(process.kill)
        status = process.wait()
        self.assertIsNotNone(status, "still running: " + process.err.text())
        return status, process.out.text(), process.err.text()

    def test_help_and_version(self):
        status, out, err = self.run_server(["--help"])
        self.assertEqual((status, err), (0, ""))
        for option in ("--port", "--sim", "--registry", "--methods", "--listen", "--config", "--cert", "--key", "--ca",
                       "--insecure", "--no-discovery", "--max-calls", "--keepalive", "--version"):
            self.assertRegex(out, r"(?m)^\s+(-h,)?%s\b" % re.escape(option))
        self.assertIn("127.0.0.1:50052", out)
        status, out, err = self.run_server(["--version"])
        self.assertEqual(status, 0)
        self.assertRegex(out.strip(), r"^trevora-sila \d+\.\d+\.\d+$")
        self.assertFalse(os.path.exists(self.path("config")), "--help or --version made the configuration folder")

    def test_bad_options_are_refused(self):
        cases = [
            (["--listen", "localhost"], "--listen localhost: give HOST:PORT"),
            (["--listen", "127.0.0.1:65536"], "--listen 127.0.0.1:65536"),
            (["--listen", "[::1:50052"], "--listen [::1:50052"),
            # A blank in the host (a quoted " 127.0.0.1:0") names no host: gRPC could only fail to resolve it.
            (["--sim", "--listen", " 127.0.0.1:0"], "--listen  127.0.0.1:0: give HOST:PORT"),
            (["--sim", "--listen", "127.0.0.1 :0"], "--listen 127.0.0.1 :0: give HOST:PORT"),
            (["--sim", "--port", "/dev/ttyUSB0"], "--sim and --port exclude each other"),
            (["--port", ""], "--port needs a device"),
            (["--insecure", "--cert", "x.crt", "--key", "x.key"], "--insecure and --cert/--key exclude each other"),
            (["--vendor-url", "ftp://example.org"], "--vendor-url ftp://example.org"),
            (["--max-calls", "3"], "--max-calls: 3 is out of range: from 16 to 100000"),
            (["--frobnicate"], "trevora-sila: The following argument was not expected: --frobnicate"),
            # "--NAME=" is an empty value: the next word is never taken for it.
            (["--port=", "--sim"], "--sim and --port exclude each other"),
            (["--registry=", "--sim"], "trevora-sila: --registry: empty: give the registry file's name"),
            # Decimal only: 0x20 is no count of calls (it was 32).
            (["--sim", "--max-calls", "0x20"], "trevora-sila: --max-calls: 0x20 is not a whole number"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, out, err = self.run_server(args)
                self.assertEqual(status, 2, err)
                self.assertIn(said, err)
                self.assertNotIn("listening on", out)

    def test_help_that_cannot_be_written(self):
        process = h.Process(["/bin/sh", "-c", 'exec "$0" "$@" >/dev/full', h.SERVER, "--help"])
        self.addCleanup(process.kill)
        self.assertEqual(process.wait(), 2, process.err.text())
        self.assertIn("trevora-sila: cannot write to standard output: No space left on device", process.err.text())

    def test_a_closed_standard_output_never_reaches_the_sampler(self):
        # Closed, standard output keeps its number: the port opened after it must not become it,
        # or the line that says where the server listens goes to the sampler.
        sim = h.Simulator(self.folder)
        self.addCleanup(sim.kill)
        process = h.Process(["/bin/sh", "-c", 'exec "$0" "$@" >&-', h.SERVER, "--config", self.path("config"),
                             "--no-discovery", "--insecure", "--listen", "127.0.0.1:0", "--port", sim.device],
                            env=dict(os.environ, TREVORA_REGISTRY=self.path("registry.toml")))
        self.addCleanup(process.kill)
        said = "trevora-sila: cannot write to standard output: Bad file descriptor"
        self.assertIsNotNone(process.err.wait_for(re.escape(said)), process.err.text())
        self.assertEqual(process.signal(signal.SIGTERM), 0, process.err.text())
        self.assertEqual([line for line in sim.received_lines() if "trevora-sila" in line], [])

    def test_a_port_that_does_not_open(self):
        missing = self.path("no-such-device")
        status, out, err = self.run_server(["--port", missing, "--listen", "127.0.0.1:0"])
        self.assertEqual(status, 4, err)
        self.assertIn(missing, err)
        self.assertNotIn("listening on", out)

    def test_an_address_it_cannot_listen_on(self):
        taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        address = "127.0.0.1:%d" % taken.getsockname()[1]
        status, out, err = self.run_server(["--sim", "--listen", address])
        self.assertEqual(status, 5, err)
        self.assertIn("cannot listen on " + address, err)

    def test_an_address_another_server_listens_on(self):
        # gRPC would share the port with SO_REUSEPORT, and clients would reach either server.
        first = h.Server(self.path("first"), ["--sim"])
        self.addCleanup(first.kill)
        status, out, err = self.run_server(["--sim", "--listen", first.address])
        self.assertEqual(status, 5, err)
        self.assertIn("cannot listen on " + first.address, err)
        self.assertNotIn("listening on", out)

    def test_the_registry_gives_the_port(self):
        sim = h.Simulator(self.folder)
        self.addCleanup(sim.kill)
        registry = self.path("lab.toml")
        with open(registry, "w", encoding="utf-8") as settings:
            settings.write('[Inlets.InletKernel.Trevora]\nPort = "%s"\n' % sim.device)
        server = h.Server(self.path("config"), ["--registry", registry])
        self.addCleanup(server.kill)
        self.assertIsNotNone(server.err.wait_for(re.escape("the sampler is on %s (Port under [Inlets.InletKernel.Trevora] in %s)"
                                                           % (sim.device, registry))), server.err.text())
        stubs = h.load_stubs()
        with h.secure_channel(server.address, h.read_bytes(self.path("config", "server.crt"))) as channel:
            sampler = stubs["sampler_grpc"].AutosamplerServiceStub(channel)
            sampler.Pulse(stubs["sampler"].Pulse_Parameters(), timeout=h.WAIT_S)
        self.assertEqual(sim.received_lines(), ["SET AUX=1", "RES AUX=1"])
        self.assertEqual(server.stop(), 0, server.err.text())


if __name__ == "__main__":
    unittest.main()
