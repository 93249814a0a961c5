"""SiLAService against the real trevora-sila: the properties, the UUID kept in the configuration
folder, what is not a file in that folder's places (a FIFO, a device, a link to nothing, a file
far too large), the server name and its length check, the name written through a link, the
feature definitions and the metadata rule."""

import os
import re
import stat
import unittest

import grpc

import silaharness as h


class SiLAServiceTest(h.TempFolderTest):
    def setUp(self):
        super().setUp()
        self.stubs = h.load_stubs()
        self.config = self.path("config")
        self.start()

    def start(self):
        self.server = h.Server(self.config, h.SAMPLER_ARGS)
        self.addCleanup(self.server.kill)
        self.channel = h.secure_channel(self.server.address, h.read_bytes(os.path.join(self.config, "server.crt")))
        self.addCleanup(self.channel.close)
        self.service = self.stubs["service_grpc"].SiLAServiceStub(self.channel)

    def restart(self):
        self.channel.close()
        self.assertEqual(self.server.stop(), 0, self.server.err.text())
        self.start()

    def get(self, name):
        message = getattr(self.stubs["service"], "Get_%s_Parameters" % name)()
        response = getattr(self.service, "Get_" + name)(message, timeout=h.WAIT_S)
        return getattr(response, name)

    def call_error(self, call, request, **kwargs):
        with self.assertRaises(grpc.RpcError) as caught:
            call(request, timeout=h.WAIT_S, **kwargs)
        return h.sila_error(caught.exception)

    def test_properties(self):
        version = r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))?(_[_a-zA-Z0-9]+)?"
        cases = [
            ("ServerType", lambda v: v == "TX500Autosampler"),
            ("ServerName", lambda v: v == "TX500Autosampler"),  # the type, until someone sets a name
            ("ServerUUID", lambda v: re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", v)),
            ("ServerDescription", lambda v: "TX-500" in v),
            ("ServerVersion", lambda v: re.fullmatch(version, v)),
            ("ServerVendorURL", lambda v: re.fullmatch(r"https?://.+", v)),
        ]
        for name, check in cases:
            with self.subTest(property=name):
                value = self.get(name).value
                self.assertTrue(check(value), "%s = %r" % (name, value))
        features = [f.value for f in self.get("ImplementedFeatures")]
        self.assertEqual(features, [h.SILASERVICE_FQI, h.AUTOSAMPLER_FQI])

    def test_uuid_is_made_once_and_kept(self):
        uuid = self.get("ServerUUID").value
        with open(os.path.join(self.config, "server-uuid"), encoding="ascii") as kept:
            self.assertEqual(kept.read().strip(), uuid)
        self.restart()
        self.assertEqual(self.get("ServerUUID").value, uuid)
        # Another folder is another server.
        other = h.Server(self.path("other"), h.SAMPLER_ARGS)
        self.addCleanup(other.kill)
        channel = h.secure_channel(other.address, h.read_bytes(self.path("other", "server.crt")))
        self.addCleanup(channel.close)
        stub = self.stubs["service_grpc"].SiLAServiceStub(channel)
        other_uuid = stub.Get_ServerUUID(self.stubs["service"].Get_ServerUUID_Parameters(), timeout=h.WAIT_S).ServerUUID.value
        self.assertNotEqual(other_uuid, uuid)

    def test_a_damaged_uuid_file_is_refused_and_kept(self):
        self.assertEqual(self.server.stop(), 0)
        path = os.path.join(self.config, "server-uuid")
        for text in ["not-a-uuid\n", "2B064655-46BE-425E-9CBA-A0749C94E3BE\n", ""]:
            with self.subTest(text=text):
                with open(path, "w", encoding="ascii") as damaged:
                    damaged.write(text)
                process = h.Process([h.SERVER, "--config", self.config, "--listen", "127.0.0.1:0"] + h.SAMPLER_ARGS)
                self.addCleanup(process.kill)
                self.assertEqual(process.wait(), 2)
                self.assertIsNotNone(process.err.wait_for(re.escape(path) + " does not hold a server UUID"))
                with open(path, encoding="ascii") as kept:
                    self.assertEqual(kept.read(), text)

    def test_a_server_name_file_that_is_not_utf8_is_refused_and_kept(self):
        # Edited by hand in Latin-1: every client would fail to read the name.
        self.assertEqual(self.server.stop(), 0)
        path = os.path.join(self.config, "server-name")
        text = "Labor M\u00fcller".encode("latin-1")
        with open(path, "wb") as damaged:
            damaged.write(text)
        process = h.Process([h.SERVER, "--config", self.config, "--listen", "127.0.0.1:0"] + h.SAMPLER_ARGS)
        self.addCleanup(process.kill)
        self.assertEqual(process.wait(), 2, process.err.text())
        self.assertIsNotNone(process.err.wait_for(re.escape(path) + " does not hold a server name: byte 8 is not UTF-8",
                                                  timeout=0), process.err.text())
        self.assertEqual(h.read_bytes(path), text)

    def test_a_server_name_written_by_hand_loses_its_line_end_and_a_long_one_is_refused(self):
        # echo Bay3 > server-name: the editor's line end is no part of the name.
        self.assertEqual(self.server.stop(), 0)
        path = os.path.join(self.config, "server-name")
        served = [("Bay3\n", "Bay3"), ("Bay3\r\n", "Bay3"), ("Bay3", "Bay3"), ("Bay3\n\n", "Bay3\n"),
                  ("\u00e9" * 255 + "\n", "\u00e9" * 255)]
        for text, name in served:
            with self.subTest(text=text[:12]):
                with open(path, "w", encoding="utf-8", newline="") as named:
                    named.write(text)
                self.start()
                self.assertEqual(self.get("ServerName").value, name)
                self.channel.close()
                self.assertEqual(self.server.stop(), 0)
                self.assertEqual(h.read_bytes(path), text.encode())
        text = "x" * 256 + "\n"
        with open(path, "w", encoding="utf-8") as named:
            named.write(text)
        process = h.Process([h.SERVER, "--config", self.config, "--listen", "127.0.0.1:0"] + h.SAMPLER_ARGS)
        self.addCleanup(process.kill)
        self.assertEqual(process.wait(), 2, process.err.text())
        self.assertIsNotNone(process.err.wait_for(re.escape(path) + " does not hold a server name: it has 256 characters",
                                                  timeout=0), process.err.text())
        self.assertEqual(h.read_bytes(path), text.encode())

    def test_what_is_not_a_file_in_the_folder_is_refused_at_once_and_kept(self):
        # A FIFO would hold the start for ever (and the open does not end at SIGTERM), a device such
        # as /dev/zero would take all the memory, and a link to nothing would be replaced by a file.
        self.assertEqual(self.server.stop(), 0)
        crt, key = os.path.join(self.config, "server.crt"), os.path.join(self.config, "server.key")
        crt_text, key_text = h.read_bytes(crt), h.read_bytes(key)

        def fifo(path):
            os.mkfifo(path)

        def device(path):
            os.symlink("/dev/null", path)

        def nowhere(path):
            os.symlink(self.path("gone", "server-uuid"), path)

        def sparse(path):
            with open(path, "wb") as large:
                large.truncate(64 << 20)

        cases = [
            ("server-name", fifo, "server-name: it is a FIFO (a named pipe), not a regular file"),
            ("server-name", device, "server-name: it is a character device, not a regular file"),
            ("server-uuid", nowhere, "server-uuid: it is a symbolic link to " + self.path("gone", "server-uuid") +
             ", which cannot be reached"),
            ("server.crt", sparse, "server.crt: the file has 67108864 bytes, more than a PEM file may have (1 MiB"),
            ("ca.crt", fifo, "ca.crt: it is a FIFO"),
        ]
        for name, make, said in cases:
            with self.subTest(name=name, make=make.__name__):
                path = os.path.join(self.config, name)
                kept = self.path("kept-" + name)
                if os.path.lexists(path):
                    os.rename(path, kept)
                make(path)
                process = None
                try:
                    before = os.lstat(path)
                    process = h.Process([h.SERVER, "--config", self.config, "--listen", "127.0.0.1:0"] + h.SAMPLER_ARGS)
                    self.addCleanup(process.kill)
                    self.assertEqual(process.wait(), 2, "did not end: " + process.err.text())
                    self.assertIsNotNone(process.err.wait_for(re.escape(os.path.join(self.config, said)), timeout=0),
                                         process.err.text())
                    self.assertIsNone(process.out.wait_for("listening", timeout=0))
                    after = os.lstat(path)
                    self.assertEqual(stat.S_IFMT(after.st_mode), stat.S_IFMT(before.st_mode), "it was replaced")
                    self.assertEqual(after.st_ino, before.st_ino, "it was replaced")
                finally:
                    if process is not None:
                        process.kill()
                    os.remove(path)
                    if os.path.lexists(kept):
                        os.rename(kept, path)
        self.assertEqual(h.read_bytes(crt), crt_text)
        self.assertEqual(h.read_bytes(key), key_text)

    def test_a_name_written_through_a_link_keeps_the_link_and_its_files_mode(self):
        # The configuration kept elsewhere (a dotfiles folder), linked into place: SetServerName
        # writes the file the link names, as an editor would, and keeps that file's permissions.
        self.assertEqual(self.server.stop(), 0)
        target = self.path("dotfiles", "sila-name")
        os.makedirs(os.path.dirname(target))
        with open(target, "w", encoding="utf-8") as named:
            named.write("Bay 2")
        os.chmod(target, 0o640)
        link = os.path.join(self.config, "server-name")
        os.symlink(target, link)
        self.start()
        self.assertEqual(self.get("ServerName").value, "Bay 2")
        request = self.stubs["service"].SetServerName_Parameters
        self.service.SetServerName(request(ServerName=self.stubs["framework"].String(value="Bay 4")), timeout=h.WAIT_S)
        self.assertTrue(os.path.islink(link), "the link was replaced by a file")
        self.assertEqual(os.readlink(link), target)
        self.assertEqual(h.read_bytes(target), "Bay 4".encode())
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
        self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["sila-name"], "a temporary file was left")
        self.restart()
        self.assertEqual(self.get("ServerName").value, "Bay 4")

    def test_server_name(self):
        set_name = self.service.SetServerName
        request = self.stubs["service"].SetServerName_Parameters
        parameter = h.SILASERVICE_FQI + "/Command/SetServerName/Parameter/ServerName"
        accepted = ["Sampler in bay 3", "é" * 255, ""]
        for name in accepted:
            with self.subTest(name=name[:20]):
                set_name(request(ServerName=self.stubs["framework"].String(value=name)), timeout=h.WAIT_S)
                self.assertEqual(self.get("ServerName").value, name)
        refused = [("x" * 256, "256 characters"), ("é" * 256, "256 characters"), (None, "missing")]
        for name, said in refused:
            with self.subTest(refused=(name or "")[:20]):
                message = request() if name is None else request(ServerName=self.stubs["framework"].String(value=name))
                error = self.call_error(set_name, message)
                self.assertEqual(error.WhichOneof("error"), "validationError")
                self.assertEqual(error.validationError.parameter, parameter)
                self.assertIn(said, error.validationError.message)
                self.assertEqual(self.get("ServerName").value, "")  # the last accepted name stays
        set_name(request(ServerName=self.stubs["framework"].String(value="Bay 3")), timeout=h.WAIT_S)
        self.restart()
        self.assertEqual(self.get("ServerName").value, "Bay 3")

    def test_a_name_that_ends_in_a_line_end_keeps_it_after_a_restart(self):
        # The file's own line end is dropped when it is read: it lost the name's last one.
        request = self.stubs["service"].SetServerName_Parameters
        for name in ["Bay 5\n", "Bay 5\r\n", "Bay 5\n\n", "\n"]:
            with self.subTest(name=name):
                self.service.SetServerName(request(ServerName=self.stubs["framework"].String(value=name)),
                                           timeout=h.WAIT_S)
                self.restart()
                self.assertEqual(self.get("ServerName").value, name)

    def test_feature_definitions(self):
        get = self.service.GetFeatureDefinition
        request = self.stubs["service"].GetFeatureDefinition_Parameters
        String = self.stubs["framework"].String
        files = {h.SILASERVICE_FQI: "SiLAService-v1_0.sila.xml", h.AUTOSAMPLER_FQI: "AutosamplerService-v1_0.sila.xml"}
        for fqi, name in files.items():
            for asked in (fqi, fqi.upper()):
                with self.subTest(feature=asked):
                    served = get(request(FeatureIdentifier=String(value=asked)), timeout=h.WAIT_S).FeatureDefinition.value
                    with open(os.path.join(h.SHARE_DIR, name), encoding="utf-8") as installed:
                        self.assertEqual(served, installed.read())
        unimplemented = "org.silastandard/core/LockController/v1"
        error = self.call_error(get, request(FeatureIdentifier=String(value=unimplemented)))
        self.assertEqual(error.WhichOneof("error"), "definedExecutionError")
        self.assertEqual(error.definedExecutionError.errorIdentifier,
                         h.SILASERVICE_FQI + "/DefinedExecutionError/UnimplementedFeature")
        self.assertIn(unimplemented, error.definedExecutionError.message)
        parameter = h.SILASERVICE_FQI + "/Command/GetFeatureDefinition/Parameter/FeatureIdentifier"
        for bad in ["SiLAService", "org.silastandard/core/SiLAService", "org.silastandard/core/siLAService/1", None,
                    h.SILASERVICE_FQI + "0" * 20000]:
            with self.subTest(bad=bad if bad is None else bad[:60]):
                message = request() if bad is None else request(FeatureIdentifier=String(value=bad))
                error = self.call_error(get, message)
                self.assertEqual(error.WhichOneof("error"), "validationError")
                self.assertEqual(error.validationError.parameter, parameter)

    def test_sila_metadata_is_refused(self):
        metadata = [("sila-org.trevora-inlet-autosamplerservice-v1-metadata-operator-bin", b"\x0a\x02\x0a\x00")]
        calls = [(self.service.Get_ServerName, self.stubs["service"].Get_ServerName_Parameters()),
                 (self.service.Get_ImplementedFeatures, self.stubs["service"].Get_ImplementedFeatures_Parameters()),
                 (self.service.SetServerName, self.stubs["service"].SetServerName_Parameters(
                     ServerName=self.stubs["framework"].String(value="never")))]
        for call, request in calls:
            with self.subTest(call=call):
                error = self.call_error(call, request, metadata=metadata)
                self.assertEqual(error.WhichOneof("error"), "frameworkError")
                self.assertEqual(error.frameworkError.errorType, self.stubs["framework"].FrameworkError.NO_METADATA_ALLOWED)
        self.assertEqual(self.get("ServerName").value, "TX500Autosampler")


if __name__ == "__main__":
    unittest.main()
