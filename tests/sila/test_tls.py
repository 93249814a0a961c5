"""TLS: the certificate made at first start (common name SiLA2, the server UUID in SiLA's
extension, kept and served again after a restart), a certificate of one's own, and the clients
the server must refuse: plaintext, and TLS without the server's CA. A key handed over through a
pipe (`--key <(command)`), and what is not a file given as one: a FIFO nobody writes, a device.
Plaintext only with --insecure, which warns."""

import os
import shlex
import socket
import ssl
import subprocess
import unittest

import grpc

import silaharness as h


def certificate_text(pem_path):
    return subprocess.run(["openssl", "x509", "-in", pem_path, "-noout", "-text"], capture_output=True, text=True,
                          check=True, timeout=h.WAIT_S).stdout


def served_certificate(host, port):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.set_alpn_protocols(["h2"])
    with socket.create_connection((host, port), timeout=h.WAIT_S) as raw:
        with context.wrap_socket(raw) as tls:
            return ssl.DER_cert_to_PEM_cert(tls.getpeercert(binary_form=True))


class TlsTest(h.TempFolderTest):
    def setUp(self):
        super().setUp()
        self.stubs = h.load_stubs()
        self.config = self.path("config")

    def start(self, args=()):
        server = h.Server(self.config, h.SAMPLER_ARGS + list(args))
        self.addCleanup(server.kill)
        return server

    def uuid_over(self, channel):
        stub = self.stubs["service_grpc"].SiLAServiceStub(channel)
        return stub.Get_ServerUUID(self.stubs["service"].Get_ServerUUID_Parameters(), timeout=h.WAIT_S).ServerUUID.value

    def test_the_certificate_made_at_first_start(self):
        server = self.start()
        self.assertTrue(server.tls)
        self.assertIsNotNone(server.err.wait_for("made a self-signed certificate"))
        crt = os.path.join(self.config, "server.crt")
        uuid = h.read_bytes(os.path.join(self.config, "server-uuid")).decode().strip()
        text = certificate_text(crt)
        self.assertIn("Subject: CN = SiLA2", text)
        self.assertIn("1.3.6.1.4.1.58583: \n                " + uuid, text)
        self.assertEqual(os.stat(os.path.join(self.config, "server.key")).st_mode & 0o777, 0o600)
        self.assertEqual(served_certificate(server.host, server.port).strip(), h.read_bytes(crt).decode().strip())
        with h.secure_channel(server.address, h.read_bytes(crt)) as channel:
            self.assertEqual(self.uuid_over(channel), uuid)
        # Kept: the next start serves the same certificate and makes none.
        before = h.read_bytes(crt)
        self.assertEqual(server.stop(), 0)
        again = self.start()
        self.assertIsNone(again.err.wait_for("made a self-signed certificate", timeout=0.5))
        self.assertEqual(h.read_bytes(crt), before)
        with h.secure_channel(again.address, before) as channel:
            self.assertEqual(self.uuid_over(channel), uuid)

    def test_clients_that_are_refused(self):
        server = self.start()
        other = self.path("other")
        # Another server: its certificate is a CA, but not this server's.
        other_server = h.Server(other, h.SAMPLER_ARGS)
        other_server.stop()
        other_server.kill()
        clients = [
            ("plaintext", lambda: grpc.insecure_channel(server.address)),
            ("system roots only", lambda: grpc.secure_channel(server.address, grpc.ssl_channel_credentials())),
            ("another CA", lambda: h.secure_channel(server.address, h.read_bytes(os.path.join(other, "server.crt")))),
        ]
        for name, make in clients:
            with self.subTest(client=name):
                with make() as channel:
                    with self.assertRaises(grpc.RpcError) as caught:
                        self.uuid_over(channel)
                    self.assertEqual(caught.exception.code(), grpc.StatusCode.UNAVAILABLE)
        with h.secure_channel(server.address, h.read_bytes(os.path.join(self.config, "server.crt"))) as channel:
            self.assertTrue(self.uuid_over(channel))

    def test_a_certificate_of_ones_own(self):
        key, crt = self.path("own.key"), self.path("own.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=sampler.lab",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True, timeout=h.WAIT_S)
        server = self.start(["--cert", crt, "--key", key])
        self.assertFalse(os.path.exists(os.path.join(self.config, "server.crt")))
        self.assertEqual(served_certificate(server.host, server.port).strip(), h.read_bytes(crt).decode().strip())
        with h.secure_channel(server.address, h.read_bytes(crt)) as channel:
            self.assertTrue(self.uuid_over(channel))

    def test_a_key_through_a_pipe(self):
        # Kept off the disk: the shell hands the key over as /dev/fd/N, a pipe read until it ends.
        key, crt = self.path("own.key"), self.path("own.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=sampler.lab",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True, timeout=h.WAIT_S)
        shell = ["bash", "-c", 'exec "$@" --key <(cat %s)' % shlex.quote(key), "bash"]
        server = h.Server(self.config, h.SAMPLER_ARGS + ["--cert", crt], prefix=shell)
        self.addCleanup(server.kill)
        with h.secure_channel(server.address, h.read_bytes(crt)) as channel:
            self.assertTrue(self.uuid_over(channel))

    def test_bad_tls_configuration_is_refused(self):
        key, crt = self.path("own.key"), self.path("own.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=x"], check=True, capture_output=True,
                       timeout=h.WAIT_S)
        fifo = self.path("nobody.key")
        os.mkfifo(fifo)
        other_key = self.path("other.key")
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", other_key],
                       check=True, capture_output=True, timeout=h.WAIT_S)
        cases = [
            (["--cert", crt], "--cert and --key go together"),
            (["--cert", crt, "--key", other_key], "the private key does not belong to the certificate"),
            (["--cert", self.path("none.crt"), "--key", key], "none.crt: no such file"),
            (["--cert", key, "--key", key], "not a PEM certificate"),
            (["--insecure", "--cert", crt, "--key", key], "exclude each other"),
            # Not files: refused at once, never waited on, never read without end.
            (["--cert", crt, "--key", fifo], "nobody.key: it is a FIFO \\(a named pipe\\) that gave nothing"),
            (["--cert", "/dev/zero", "--key", key], "/dev/zero: it is a character device, not a regular file"),
            (["--cert", crt, "--key", key, "--ca", self.folder], "it is a folder, not a file"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                process = h.Process([h.SERVER, "--config", self.config, "--listen", "127.0.0.1:0"] + h.SAMPLER_ARGS + args)
                self.addCleanup(process.kill)
                self.assertEqual(process.wait(), 2)
                self.assertIsNotNone(process.err.wait_for(said), process.err.text())
                self.assertIsNone(process.out.wait_for("listening", timeout=0))

    def test_insecure_is_plaintext_and_warns(self):
        server = self.start(["--insecure"])
        self.assertFalse(server.tls)
        self.assertIsNotNone(server.err.wait_for("warning: --insecure: plaintext"))
        with grpc.insecure_channel(server.address) as channel:
            self.assertTrue(self.uuid_over(channel))
        self.assertFalse(os.path.exists(os.path.join(self.config, "server.crt")))


if __name__ == "__main__":
    unittest.main()
