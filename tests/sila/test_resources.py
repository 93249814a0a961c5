"""The server's threads: a client that leaves many response streams open is refused past
--max-calls, and the server's threads stay bounded; an injection that cannot get its worker
thread (the machine has none to spare) is refused as not accepted, with nothing sent to the
sampler, and the sampler is free for the next command once threads are there again (it stayed
busy for ever, and Stop waited for ever). For that one the server runs in a pids cgroup of its
own, whose limit the test sets: root only. A client that froze, its connection still up, has its
streams closed once it leaves the server's ping unanswered (they stayed for TCP's two hours)."""

import os
import signal
import subprocess
import sys
import time
import unittest
import uuid as uuidlib

import grpc

import silaharness as h


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def pids_hierarchy():
    """The folder of a pids cgroup hierarchy this process may make groups in, else None."""
    with open("/proc/mounts", encoding="utf-8") as mounts:
        for line in mounts:
            fields = line.split()
            kind, folder, options = fields[2], fields[1], fields[3].split(",")
            if kind == "cgroup" and "pids" in options:
                return folder
            if kind == "cgroup2" and os.path.exists(os.path.join(folder, "cgroup.controllers")):
                with open(os.path.join(folder, "cgroup.subtree_control"), encoding="utf-8") as enabled:
                    if "pids" in enabled.read().split():
                        return folder
    return None


class PidsCgroup:
    """A cgroup of the pids controller: what runs in it cannot make more tasks than its limit."""

    def __init__(self, test):
        hierarchy = pids_hierarchy()
        if os.geteuid() != 0 or hierarchy is None:
            raise unittest.SkipTest("needs root and a pids cgroup hierarchy")
        self.folder = os.path.join(hierarchy, "trevora-test-" + uuidlib.uuid4().hex[:12])
        try:
            os.mkdir(self.folder)
        except OSError as error:
            raise unittest.SkipTest("cannot make a pids cgroup: %s" % error)
        # Registered before the processes are: they are killed first, then the group goes.
        test.addCleanup(self._remove)
        self.unlimit()

    def _remove(self):
        for _ in range(100):
            try:
                os.rmdir(self.folder)
                return
            except OSError:
                time.sleep(0.05)

    def prefix(self):
        """A command line prefix that moves the command into the group, then execs it."""
        return ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', self.folder]

    def _write(self, name, value):
        with open(os.path.join(self.folder, name), "w", encoding="utf-8") as control:
            control.write(value)

    def limit_to_current(self):
        with open(os.path.join(self.folder, "pids.current"), encoding="utf-8") as current:
            self._write("pids.max", current.read().strip())

    def unlimit(self):
        self._write("pids.max", "max")


class CallLimitTest(h.TempFolderTest):
    def test_streams_past_the_limit_are_refused_and_the_server_serves_on(self):
        limit = 32
        f = h.SamplerFixture(self, server_args=["--max-calls", str(limit)])
        h.write_method(f.methods, "plain")
        pid = f.server.popen.pid
        before = thread_count(pid)
        streams = [f.sampler.Subscribe_State(f.msg.Subscribe_State_Parameters(), timeout=4 * h.WAIT_S)
                   for _ in range(3 * limit)]
        served = refused = 0
        for stream in streams:
            try:
                self.assertEqual(next(stream).State.value, "idle")
                served += 1
            except grpc.RpcError as error:
                self.assertEqual(error.code(), grpc.StatusCode.RESOURCE_EXHAUSTED, error.details())
                refused += 1
        self.assertGreater(served, 0)
        self.assertGreater(refused, 0)
        self.assertLessEqual(thread_count(pid), before + limit)
        for stream in streams:
            stream.cancel()
        # The streams' threads are given back: a whole injection runs, and its streams are served.
        for _ in range(100):
            if thread_count(pid) <= before + 8:
                break
            time.sleep(0.05)
        uuid = f.inject(2, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(f.server.stop(), 0)


# A scheduler of its own process: opens two subscriptions, takes their first values, says so,
# and then waits, as a client that froze or whose machine left the network would.
SUBSCRIBER = """
import sys, time
import silaharness as h
stubs = h.load_stubs()
channel = h.secure_channel(sys.argv[1], h.read_bytes(sys.argv[2]))
sampler = stubs["sampler_grpc"].AutosamplerServiceStub(channel)
msg = stubs["sampler"]
streams = [sampler.Subscribe_State(msg.Subscribe_State_Parameters()),
           sampler.Subscribe_CurrentVial(msg.Subscribe_CurrentVial_Parameters())]
for stream in streams:
    next(stream)
print("subscribed", flush=True)
time.sleep(600)
"""


class FrozenClientTest(h.TempFolderTest):
    def test_the_streams_of_a_client_that_stopped_answering_are_closed(self):
        f = h.SamplerFixture(self, server_args=["--verbose", "--keepalive", "1"])
        h.write_method(f.methods, "plain")
        client = subprocess.Popen(
            [sys.executable, "-c", SUBSCRIBER, f.server.address, os.path.join(f.config, "server.crt")],
            stdout=subprocess.PIPE, env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(h.__file__))))
        self.addCleanup(client.wait)
        self.addCleanup(client.kill)
        self.addCleanup(client.stdout.close)
        self.assertEqual(client.stdout.readline().strip(), b"subscribed")
        self.assertIsNotNone(f.server.err.wait_for(r"stream .* opened \(2 open\)"), f.server.err.text())
        # The client's process stops, its connection stays: only the server's ping finds it gone.
        client.send_signal(signal.SIGSTOP)
        self.assertIsNotNone(f.server.err.wait_for(r"stream .* closed \(0 open\)", timeout=2 * h.WAIT_S),
                             "the frozen client's streams are still open:\n" + f.server.err.text())
        # The server serves on: an injection runs whole.
        uuid = f.inject(2, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(f.server.stop(), 0)


class OutOfThreadsTest(h.TempFolderTest):
    def test_an_injection_without_a_thread_is_not_accepted_and_leaves_the_sampler_free(self):
        group = PidsCgroup(self)
        f = h.SamplerFixture(self, server_prefix=group.prefix())
        h.write_method(f.methods, "plain")
        # One whole injection first: the server's threads for serving are there.
        self.assertEqual(f.infos(f.inject(1, "plain"))[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        before = f.sim.received_lines()

        group.limit_to_current()
        error = f.error_of(f.sampler.Inject, f.msg.Inject_Parameters(Vial=f.fw.Integer(value=2),
                                                                    Method=f.fw.String(value="plain")))
        group.unlimit()
        self.assertEqual(error.WhichOneof("error"), "frameworkError")
        self.assertEqual(error.frameworkError.errorType, f.fw.FrameworkError.COMMAND_EXECUTION_NOT_ACCEPTED)
        self.assertIn("could not start the injection", error.frameworkError.message)
        self.assertIn("the sampler was not moved", error.frameworkError.message)
        self.assertEqual(f.sim.received_lines(), before)

        # Threads are there again: Stop answers, and the next injection runs whole.
        f.sampler.Stop(f.msg.Stop_Parameters(), timeout=h.WAIT_S)
        uuid = f.inject(3, "plain")
        self.assertEqual(f.infos(uuid)[-1].commandStatus, f.fw.ExecutionInfo.finishedSuccessfully)
        self.assertEqual(f.result(uuid).Vial.value, 3)
        self.assertEqual(f.server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
