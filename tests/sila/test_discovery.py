"""DNS-SD: trevora-sila found by python3-zeroconf. The test makes a network namespace of its own
(its loopback alone, with multicast on), starts a system bus and an Avahi daemon inside it, and
browses there; nothing reaches the machine's own network. The server
starts before the daemon, says once that it is not announced, announces once the daemon runs,
and again on a daemon started after the first one ended."""

import os
import shutil
import subprocess
import sys
import time
import unittest

import silaharness as h

ADDRESS = "127.0.0.1"
INTERFACE = "lo"

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name=silatest
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=%s
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
""" % INTERFACE


def run(*argv):
    subprocess.run(argv, check=True, capture_output=True, timeout=h.WAIT_S)


def start_avahi(folder):
    avahi = h.Process(["avahi-daemon", "--file", os.path.join(folder, "avahi.conf"), "--no-drop-root", "--no-chroot",
                       "--no-rlimits", "--no-proc-title"])
    assert avahi.err.wait_for("Server startup complete"), avahi.err.text()
    return avahi


def server_name_announced(uuid):
    """The server_name of the announcement found within a second, or None."""
    from zeroconf import Zeroconf
    service_type = "_sila._tcp.local."
    zc = Zeroconf(interfaces=[ADDRESS])
    try:
        info = zc.get_service_info(service_type, uuid + "." + service_type, timeout=1000)
        return info and info.properties.get(b"server_name", b"").decode()
    finally:
        zc.close()


def wait_for_server_name(uuid, name):
    found = None
    deadline = time.monotonic() + h.WAIT_S
    while found != name and time.monotonic() < deadline:
        found = server_name_announced(uuid)
    return found


def inside(folder):
    """Runs in the new network and mount namespaces; exits non-zero with the reason on failure."""
    from zeroconf import Zeroconf
    import grpc

    # The namespace's own loopback, with multicast on: Avahi and zeroconf meet there, and nothing
    # reaches the machine's network.
    run("ip", "link", "set", "lo", "multicast", "on", "up")
    # A /run of this namespace's own: the bus socket and Avahi's pid file, none of the machine's.
    run("mount", "-t", "tmpfs", "tmpfs", "/run")
    os.makedirs("/run/dbus")
    os.makedirs("/run/avahi-daemon")
    with open(os.path.join(folder, "bus.conf"), "w", encoding="ascii") as conf:
        conf.write(DBUS_CONFIG)
    with open(os.path.join(folder, "avahi.conf"), "w", encoding="ascii") as conf:
        conf.write(AVAHI_CONFIG)
    processes = []
    try:
        bus = h.Process(["dbus-daemon", "--nofork", "--nopidfile", "--print-address", "--config-file",
                         os.path.join(folder, "bus.conf")])
        processes.append(bus)
        assert bus.out.wait_for("unix:path=/run/dbus/system_bus_socket"), bus.err.text()

        config = os.path.join(folder, "config")
        server = h.Server(config, h.SAMPLER_ARGS, listen=ADDRESS + ":0", discovery=True)
        processes.append(server)
        assert server.err.wait_for("no Avahi daemon: not announced by DNS-SD until one runs"), server.err.text()

        avahi = start_avahi(folder)
        processes.append(avahi)

        uuid = h.read_bytes(os.path.join(config, "server-uuid")).decode().strip()
        certificate = h.read_bytes(os.path.join(config, "server.crt")).decode()
        service_type = "_sila._tcp.local."
        zc = Zeroconf(interfaces=[ADDRESS])
        try:
            info = None
            deadline = time.monotonic() + h.WAIT_S
            while info is None and time.monotonic() < deadline:
                info = zc.get_service_info(service_type, uuid + "." + service_type, timeout=1000)
            assert info is not None, "not found by DNS-SD; the server said: " + server.err.text()
            assert info.port == server.port, (info.port, server.port)
            assert ADDRESS in info.parsed_addresses(), info.parsed_addresses()
            txt = {key.decode(): (value or b"").decode() for key, value in info.properties.items()}
            assert txt["version"] == "1.0", txt
            assert txt["server_name"] == "TX500Autosampler", txt
            assert "TX-500" in txt["description"], txt
            lines = [txt["ca%d" % n] for n in range(len([k for k in txt if k.startswith("ca")]))]
            assert "\n".join(lines) + "\n" == certificate, lines
            assert all(len(("ca%d=" % n + line).encode()) <= 255 for n, line in enumerate(lines))
            # A client that takes the announced CA reaches the announced address.
            stubs = h.load_stubs()
            with h.secure_channel("%s:%d" % (ADDRESS, info.port), "\n".join(lines).encode() + b"\n") as channel:
                stub = stubs["service_grpc"].SiLAServiceStub(channel)
                got = stub.Get_ServerUUID(stubs["service"].Get_ServerUUID_Parameters(), timeout=h.WAIT_S)
                assert got.ServerUUID.value == uuid
                name = stubs["framework"].String(value="Bay 3 sampler")
                stub.SetServerName(stubs["service"].SetServerName_Parameters(ServerName=name), timeout=h.WAIT_S)
        finally:
            zc.close()
        # The new name is announced.
        renamed = wait_for_server_name(uuid, "Bay 3 sampler")
        assert renamed == "Bay 3 sampler", renamed
        # The daemon goes away and another starts: the server, still serving, announces again.
        assert avahi.signal(15) is not None, "avahi-daemon did not end"
        assert server.popen.poll() is None, server.err.text()
        avahi = start_avahi(folder)
        processes.append(avahi)
        again = wait_for_server_name(uuid, "Bay 3 sampler")
        assert again == "Bay 3 sampler", (again, server.err.text())
        # A name longer than a TXT entry holds is cut there, but never inside a character: the
        # announced name stays UTF-8 that a browser can read. 16 letters and 120 two-byte ones
        # (136 characters, 256 bytes) give an entry of 268 bytes; its byte 255 is the first half of one.
        long_name = "Probengeber Raum" + "\u00fc" * 120
        with h.secure_channel("%s:%d" % (ADDRESS, server.port), certificate.encode()) as channel:
            stub = stubs["service_grpc"].SiLAServiceStub(channel)
            name = stubs["framework"].String(value=long_name)
            stub.SetServerName(stubs["service"].SetServerName_Parameters(ServerName=name), timeout=h.WAIT_S)
            got = stub.Get_ServerName(stubs["service"].Get_ServerName_Parameters(), timeout=h.WAIT_S)
            assert got.ServerName.value == long_name
        cut = wait_for_server_name(uuid, long_name[:16 + 113])
        assert cut == long_name[:16 + 113], (cut, server.err.text())
        assert server.stop() == 0, server.err.text()
        warnings = [line for line in server.err.text().splitlines() if "not announced" in line]
        assert len(warnings) == 1, warnings
    finally:
        for process in reversed(processes):
            process.signal(15)
            process.kill()


class DiscoveryTest(h.TempFolderTest):
    def test_found_by_zeroconf_in_a_namespace_of_its_own(self):
        missing = [tool for tool in ("unshare", "ip", "dbus-daemon", "avahi-daemon") if shutil.which(tool) is None]
        if os.geteuid() != 0 or missing:
            self.skipTest("needs root (a network namespace) and " + ", ".join(missing or ["nothing else"]))
        result = subprocess.run(["unshare", "--net", "--mount", "--fork", "--", sys.executable, os.path.abspath(__file__),
                                 "--inside", self.folder], capture_output=True, text=True, timeout=4 * h.WAIT_S)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
    else:
        unittest.main()
