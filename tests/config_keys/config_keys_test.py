#!/usr/bin/env python3
"""The build refuses a configuration file with a key the program would skip, naming the key it
nearest resembles, and takes every key the program reads and comments (keys beginning with
"_"). Checked through the step the build runs on each configuration file, and once through a
whole configure as a publisher runs it.

usage: config_keys_test.py [CMAKE]"""
import hashlib
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CMAKE = "cmake"
REQUIRED = {"project_name": "QUORL", "jre_version": "8u232+10",
            "launcher_url": "https://download.example.net/QUORL.jar", "check_jre": True}
EVERY_KEY = REQUIRED | {
    "user_agent": "QUORLLauncher", "launcher_signing_key": "AAAA",
    "launcher_signature_url": "https://download.example.net/QUORL.jar.sig",
    "jre_sha256": "0" * 64, "use_system_proxy": False, "_comment": "kept by the build, skipped"}


def refusal(key, nearest):
    return f"unknown key '{key}' — did you mean '{nearest}'?"


class ConfigKeysTest(unittest.TestCase):
    def embed(self, fields, folder):
        """The build's step on one configuration file: exit code, messages, files written."""
        config = Path(folder) / "config.json"
        config.write_text(json.dumps(fields, indent=2))
        generated = Path(folder) / "generated"
        run = subprocess.run([CMAKE, f"-DCONFIG_FILE={config}", f"-DGENERATED_DIR={generated}",
                              "-DVERSION=0.1.1", "-DCOMMIT=0123456789ab",
                              "-P", str(REPO / "cmake" / "embedded_config.cmake")],
                             capture_output=True, text=True)
        return run.returncode, " ".join(run.stderr.split()), config, generated

    def test_a_misspelled_key_is_refused_naming_the_nearest(self):
        cases = [("jre_sha265", "jre_sha256"),
                 ("Launcher_Signing_Key", "launcher_signing_key"),
                 ("LAUNCHER_SIGNATURE_URL", "launcher_signature_url"),
                 ("launcher_signature_uri", "launcher_signature_url"),
                 ("use_sytem_proxy", "use_system_proxy"),
                 ("useragent", "user_agent"),
                 ("check-jre", "check_jre")]
        for key, nearest in cases:
            with self.subTest(key), tempfile.TemporaryDirectory() as folder:
                code, message, config, generated = self.embed(REQUIRED | {key: "x"}, folder)
                self.assertNotEqual(code, 0, message)
                self.assertIn(f"{config}: {refusal(key, nearest)}", message)
                self.assertFalse((generated / "embedded_config_text.h").exists())

    def test_every_key_the_program_reads_and_comments_are_taken(self):
        with tempfile.TemporaryDirectory() as folder:
            code, message, config, generated = self.embed(EVERY_KEY, folder)
            self.assertEqual(code, 0, message)
            digest = hashlib.sha256(config.read_bytes()).hexdigest()[:12]
            self.assertIn(f'#define QUORL_BUILD_IDENTITY "0.1.1 (commit 0123456789ab, config '
                          f'{digest})"', (generated / "build_identity.h").read_text())

    def test_a_publishers_configure_stops_at_a_misspelled_key(self):
        with tempfile.TemporaryDirectory() as folder:
            config = Path(folder) / "config.json"
            config.write_text(json.dumps(REQUIRED | {"jre_sha265": "0" * 64}))
            run = subprocess.run([CMAKE, "-S", str(REPO), "-B", str(Path(folder) / "build"),
                                  f"-DQUORL_CONFIG_FILE={config}", "-DQUORL_TESTS=OFF"],
                                 capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0, run.stdout)
            self.assertIn(refusal("jre_sha265", "jre_sha256"), " ".join(run.stderr.split()))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CMAKE = sys.argv.pop(1)
    unittest.main()
