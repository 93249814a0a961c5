"""Test support for trevora-sila: client stubs generated from the installed .proto files, the
server and the simulated sampler as real processes, and the decoding of SiLA errors."""

import base64
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BIN_DIR = os.environ.get("TREVORA_BIN_DIR", "")
SHARE_DIR = os.environ.get("TREVORA_SILA_SHARE", "")
SERVER = os.path.join(BIN_DIR, "trevora-sila")
SIMULATOR = os.path.join(BIN_DIR, "trevora-sim")
WAIT_S = 20.0  # the bound of every wait for a process or a stream

# Every child starts with the ending signals at their default, as from an interactive shell, even
# when the suite itself runs with one ignored (a background job's SIGINT and SIGQUIT, nohup): a
# signal ignored at start stays ignored by the server.
DEFAULT_SIGNALS = ["env", "--default-signal=HUP,INT,QUIT,TERM,TSTP"]

# How the tests give the server its sampler.
SAMPLER_ARGS = ["--sim"]

AUTOSAMPLER_FQI = "org.trevora/inlet/AutosamplerService/v1"
SILASERVICE_FQI = "org.silastandard/core/SiLAService/v1"

_STUB_DIR = None


def load_stubs():
    """Generates the Python stubs from the installed .proto files once, and imports them."""
    global _STUB_DIR
    if _STUB_DIR is None:
        _STUB_DIR = tempfile.mkdtemp(prefix="sila-stubs-")
        protos = sorted(glob.glob(os.path.join(SHARE_DIR, "*.proto")))
        if not protos:
            raise RuntimeError("no .proto files in %r (TREVORA_SILA_SHARE)" % SHARE_DIR)
        subprocess.run(["protoc", "-I" + SHARE_DIR, "--python_out=" + _STUB_DIR, "--grpc_python_out=" + _STUB_DIR,
                        "--plugin=protoc-gen-grpc_python=" + shutil.which("grpc_python_plugin")] + protos,
                       check=True, timeout=WAIT_S)
        sys.path.insert(0, _STUB_DIR)
    import SiLAFramework_pb2
    import SiLAService_pb2
    import SiLAService_pb2_grpc
    import AutosamplerService_pb2
    import AutosamplerService_pb2_grpc
    return {"framework": SiLAFramework_pb2, "service": SiLAService_pb2, "service_grpc": SiLAService_pb2_grpc,
            "sampler": AutosamplerService_pb2, "sampler_grpc": AutosamplerService_pb2_grpc}


def sila_error(rpc_error):
    """The SiLAError that a failed call carries; asserts the status code the standard gives."""
    import grpc
    stubs = load_stubs()
    if rpc_error.code() != grpc.StatusCode.ABORTED:
        raise AssertionError("status %s, not ABORTED: %s" % (rpc_error.code(), rpc_error.details()))
    error = stubs["framework"].SiLAError()
    error.ParseFromString(base64.b64decode(rpc_error.details(), validate=True))
    return error


class LineReader:
    """Collects a process's output lines on a thread, so that a test can wait for one."""

    def __init__(self, stream):
        self.lines = []
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self._thread.start()

    def _run(self, stream):
        for raw in iter(stream.readline, b""):
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self.lines.append(None)
            self._cond.notify_all()

    def wait_for(self, pattern, timeout=WAIT_S, start=0):
        """The first line from index start that matches; None after the timeout or the end."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines[start:]:
                    if line is not None and re.search(pattern, line):
                        return line
                if None in self.lines or time.monotonic() >= deadline:
                    return None
                self._cond.wait(max(0.0, deadline - time.monotonic()))

    def join(self):
        self._thread.join(WAIT_S)

    def text(self):
        with self._cond:
            return "\n".join(line for line in self.lines if line is not None)


class Process:
    """A real child process with its outputs read on threads; killed if a test forgets it."""

    def __init__(self, argv, env=None):
        self.argv = argv
        self.popen = subprocess.Popen(DEFAULT_SIGNALS + list(argv), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=env)
        self.out = LineReader(self.popen.stdout)
        self.err = LineReader(self.popen.stderr)

    def signal(self, sig, timeout=WAIT_S):
        """Sends sig and returns the exit status (None if it did not end in time)."""
        if self.popen.poll() is None:
            self.popen.send_signal(sig)
        return self.wait(timeout)

    def wait(self, timeout=WAIT_S):
        """The exit status once the process has ended and its outputs are read; None after the timeout."""
        try:
            status = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self.out.join()
        self.err.join()
        return status

    def kill(self):
        if self.popen.poll() is None:
            self.popen.kill()
        self.wait()
        for stream in (self.popen.stdout, self.popen.stderr):
            if stream:
                stream.close()


class Simulator(Process):
    """trevora-sim with a transcript file; the device path is its first line."""

    def __init__(self, folder, args=()):
        self.transcript = os.path.join(folder, "line.jsonl")
        super().__init__([SIMULATOR, "--transcript", self.transcript] + list(args))
        line = self.out.wait_for(r"^/dev/")
        if line is None:
            self.kill()
            raise RuntimeError("trevora-sim did not start: " + self.err.text())
        self.device = line.strip()
        # With --tcp, the port it listens on is the second line.
        self.tcp_port = int(self.out.wait_for(r"^\d+$").strip()) if "--tcp" in args else None

    def received_lines(self):
        import json
        lines = []
        with open(self.transcript, encoding="utf-8") as transcript:
            for row in transcript:
                entry = json.loads(row)
                if entry["dir"] == "rx":
                    lines.append(entry["text"].rstrip("\r"))
        return lines


class Server(Process):
    """trevora-sila (on 127.0.0.1:0 unless told) with a configuration folder of its own."""

    def __init__(self, config, args=(), env_extra=None, listen="127.0.0.1:0", discovery=False, prefix=()):
        """prefix: a command that execs the rest of the line (the server keeps its process)."""
        env = dict(os.environ)
        # Nothing of the user's own: the registry file and the XDG folders beside the configuration.
        home = os.path.dirname(os.path.abspath(config))
        env.update({"TREVORA_REGISTRY": os.path.join(home, "registry.toml"), "XDG_CONFIG_HOME": os.path.join(home, "xdg-config"),
                    "XDG_DATA_HOME": os.path.join(home, "xdg-data")})
        env.update(env_extra or {})
        # Only the discovery test, in a network namespace of its own, announces anything.
        quiet = [] if discovery else ["--no-discovery"]
        super().__init__(list(prefix) + [SERVER, "--config", config, "--listen", listen] + quiet + list(args), env=env)
        line = self.out.wait_for(r"^trevora-sila: listening on ")
        if line is None:
            self.kill()
            raise RuntimeError("trevora-sila did not start: " + self.err.text())
        match = re.search(r"listening on (\S+):(\d+) \((TLS|plaintext)\)", line)
        self.host, self.port, self.tls = match.group(1), int(match.group(2)), match.group(3) == "TLS"
        self.address = "%s:%d" % (self.host, self.port)

    def stop(self):
        return self.signal(signal.SIGTERM)


def read_bytes(path):
    with open(path, "rb") as opened:
        return opened.read()


def secure_channel(address, root_pem):
    import grpc
    credentials = grpc.ssl_channel_credentials(root_certificates=root_pem)
    return grpc.secure_channel(address, credentials)


def write_method(folder, name, rack_types=(3, 3, 3, 3), rinse=0, rinse_time=0, down_time=0, down_value=50,
                 standards=0, default_vial=1):
    """A method file as the method library writes it."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".tx500"), "w", encoding="utf-8") as method:
        method.write('kind = "TalvaneTX500"\nversion = 1\nrack_types = [%s]\nrinse = %d\nstandards = %d\n'
                     'rinse_time = %d\ndown_time = %d\ndefault_vial = %d\ndown_value = %d\n'
                     % (", ".join(str(t) for t in rack_types), rinse, standards, rinse_time, down_time, default_vial,
                        down_value))


class SamplerFixture:
    """trevora-sim with a transcript, and trevora-sila in front of it with a registry file and
    a methods folder of the test's own; a TLS channel to the server and the feature's stub. With
    tcp, the server reaches the sampler as a device server's, on the simulator's TCP port."""

    def __init__(self, test, sim_args=(), server_args=(), tcp=False, server_prefix=()):
        self.test = test
        self.stubs = load_stubs()
        self.methods = test.path("methods")
        os.makedirs(self.methods, exist_ok=True)
        self.sim = Simulator(test.folder, (["--tcp", "0"] if tcp else []) + list(sim_args))
        test.addCleanup(self.sim.kill)
        self.config = test.path("config")
        device = "tcp://127.0.0.1:%d" % self.sim.tcp_port if tcp else self.sim.device
        self.server = Server(self.config, ["--port", device, "--registry", test.path("registry.toml"),
                                           "--methods", self.methods] + list(server_args),
                             prefix=server_prefix)
        test.addCleanup(self.server.kill)
        self.channel = secure_channel(self.server.address, read_bytes(os.path.join(self.config, "server.crt")))
        test.addCleanup(self.channel.close)
        self.sampler = self.stubs["sampler_grpc"].AutosamplerServiceStub(self.channel)
        self.fw = self.stubs["framework"]
        self.msg = self.stubs["sampler"]

    def inject(self, vial, method):
        request = self.msg.Inject_Parameters(Vial=self.fw.Integer(value=vial), Method=self.fw.String(value=method))
        return self.sampler.Inject(request, timeout=WAIT_S).commandExecutionUUID

    def infos(self, uuid):
        """Every ExecutionInfo of the execution, to its end."""
        return list(self.sampler.Inject_Info(uuid, timeout=4 * WAIT_S))

    def phases(self, uuid):
        return [r.Phase.value for r in self.sampler.Inject_Intermediate(uuid, timeout=4 * WAIT_S)]

    def result(self, uuid):
        return self.sampler.Inject_Result(uuid, timeout=WAIT_S)

    def error_of(self, call, *args):
        import grpc
        with self.test.assertRaises(grpc.RpcError) as caught:
            call(*args, timeout=WAIT_S)
        return sila_error(caught.exception)

    def wait_for_phase(self, uuid, phase):
        """Reads the intermediate responses until phase begins; the stream is cancelled then."""
        stream = self.sampler.Inject_Intermediate(uuid, timeout=4 * WAIT_S)
        try:
            for response in stream:
                if response.Phase.value == phase:
                    return True
        finally:
            stream.cancel()
        return False


class TempFolderTest(unittest.TestCase):
    """A test with a fresh folder of its own, removed afterwards."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sila-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)


class SubFolder:
    """A test seen with another folder, so that one test can run several fixtures side by side."""

    def __init__(self, test, folder):
        os.makedirs(folder, exist_ok=True)
        self._test = test
        self.folder = folder

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def __getattr__(self, name):
        return getattr(self._test, name)
