"""The program as a publisher ships it: stripped and signed with a code-signing certificate
of a test CA made here, then verified, tampered with, read back and run."""
import os
import shutil
import subprocess
import unittest

import harness
from harness import E2ETest, FIRST_RUN, WINDOWS

REPO = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
SIGN_EXE = os.path.join(REPO, "scripts", "lib", "sign-exe")
MAKE_SIGNING_CA = os.path.join(REPO, "tests", "support", "make-signing-ca")
READ_VERSION_INFO = os.environ.get("QUORL_E2E_READ_VERSION_INFO", "")
PASS_PHRASE = "correct horse battery staple"


def verifies(program, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", program],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT).returncode == 0


def sign(unsigned, signed, certificates, pass_phrase):
    env = dict(os.environ, QUORL_SIGN_PASS=pass_phrase)
    return subprocess.run([SIGN_EXE, unsigned, signed, os.path.join(certificates, "signer.key"),
                           os.path.join(certificates, "signer.pem")],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


@unittest.skipUnless(WINDOWS, "Authenticode signs Windows programs only")
class SignedRelease(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = os.path.join(harness.WORK, "signed")
        shutil.rmtree(cls.folder, ignore_errors=True)
        cls.certificates = os.path.join(cls.folder, "certificates")
        subprocess.run([MAKE_SIGNING_CA, cls.certificates, PASS_PHRASE], check=True)
        cls.unsigned = os.path.join(cls.folder, "unsigned.exe")
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", cls.unsigned, harness.PROGRAM],
                       check=True)
        cls.signed = os.path.join(cls.folder, "QUORLLauncher.exe")
        signing = sign(cls.unsigned, cls.signed, cls.certificates, PASS_PHRASE)
        if signing.returncode != 0:
            raise AssertionError(f"signing failed: {signing.stdout}")

    def certificate(self, name):
        return os.path.join(self.certificates, name)

    def test_the_signature_verifies_against_the_issuing_ca_only(self):
        self.assertTrue(verifies(self.signed, self.certificate("ca.pem")))
        self.assertFalse(verifies(self.signed, self.certificate("stranger.pem")))
        self.assertFalse(verifies(self.unsigned, self.certificate("ca.pem")))

    def test_a_byte_changed_after_signing_fails_verification(self):
        changed = os.path.join(self.folder, "changed.exe")
        shutil.copyfile(self.signed, changed)
        with open(changed, "r+b") as f:
            f.seek(os.path.getsize(changed) // 2)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0x01]))
        self.assertFalse(verifies(changed, self.certificate("ca.pem")))

    def test_a_wrong_pass_phrase_signs_nothing(self):
        out = os.path.join(self.folder, "wrong-pass.exe")
        signing = sign(self.unsigned, out, self.certificates, "not the pass phrase")
        self.assertNotEqual(signing.returncode, 0, signing.stdout)
        self.assertFalse(os.path.exists(out))

    def test_version_block_icon_and_manifest_read_back_as_before_signing(self):
        def read_back(program):
            return subprocess.run([harness.WINE_RUN, READ_VERSION_INFO, harness.wine_path(program)],
                                  check=True, stdout=subprocess.PIPE, text=True).stdout

        signed = read_back(self.signed)
        self.assertIn("ProductName=QUORLLauncher\n", signed)
        self.assertIn("ManifestRunLevel=asInvoker\n", signed)
        self.assertEqual(signed, read_back(harness.PROGRAM))

    def test_the_signed_program_does_a_first_run(self):
        self.start_standins()
        run = self.run_to_end(program=self.signed)
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()


if __name__ == "__main__":
    harness.main()
