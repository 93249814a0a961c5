"""What `cmake --install` puts in place for SiLA clients: the program, and under
share/trevora/sila/ the .proto files, the feature definitions and their schema, each the file of
the source tree. The rest of the suite generates its stubs from this installed copy and checks
the definitions against the installed schema, so this runs first (a ctest fixture)."""

import filecmp
import os
import shutil
import subprocess
import unittest

import silaharness as h

CMAKE = os.environ.get("TREVORA_CMAKE", "cmake")
BUILD_DIR = os.environ.get("TREVORA_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("TREVORA_SOURCE_DIR", "")
PREFIX = os.environ.get("TREVORA_SILA_PREFIX", "")

SOURCES = {
    "SiLAFramework.proto": "sila/proto/SiLAFramework.proto",
    "SiLAService.proto": "sila/proto/SiLAService.proto",
    "AutosamplerService.proto": "sila/proto/AutosamplerService.proto",
    "SiLAService-v1_0.sila.xml": "sila/features/SiLAService-v1_0.sila.xml",
    "AutosamplerService-v1_0.sila.xml": "sila/features/AutosamplerService-v1_0.sila.xml",
    "FeatureDefinition.xsd": "sila/schema/FeatureDefinition.xsd",
}


class InstalledFilesTest(unittest.TestCase):
    def test_the_install_puts_the_client_files_under_share(self):
        self.assertTrue(BUILD_DIR and SOURCE_DIR and PREFIX, "TREVORA_BUILD_DIR, TREVORA_SOURCE_DIR, TREVORA_SILA_PREFIX")
        shutil.rmtree(PREFIX, ignore_errors=True)
        result = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", PREFIX, "--component", "Runtime"],
                                capture_output=True, text=True, timeout=4 * h.WAIT_S)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.access(os.path.join(PREFIX, "bin", "trevora-sila"), os.X_OK))
        share = os.path.join(PREFIX, "share", "trevora", "sila")
        self.assertEqual(sorted(os.listdir(share)), sorted(SOURCES))
        for name, source in SOURCES.items():
            with self.subTest(file=name):
                self.assertTrue(filecmp.cmp(os.path.join(share, name), os.path.join(SOURCE_DIR, source), shallow=False))
        self.assertEqual(os.path.realpath(h.SHARE_DIR), os.path.realpath(share), "the suite reads another copy")


if __name__ == "__main__":
    unittest.main()
