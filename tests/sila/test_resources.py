"""The server when the machine has no thread to spare: an injection that cannot get its worker
thread is refused as not accepted, with nothing sent to the sampler, and the sampler is free for
the next command once threads are there again (it stayed busy for ever, and Stop waited for
ever). The server runs in a pids cgroup of its own, whose limit the test sets: root only."""

import os
import time
import unittest
import uuid as uuidlib

import silaharness as h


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
