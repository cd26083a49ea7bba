"""Files that someone saved beside the program, as in a downloads folder, are never used.

Windows looks for a library that is not one of its "known DLLs" in the program's folder
first, and the program once looked for java.exe there too. Wine prefers its own libraries,
which hides the first; the overrides below make it search as Windows does."""
import os
import shutil
import subprocess
import unittest

import harness
from harness import E2ETest, FIRST_RUN, JAVA_NAME, WINDOWS

SHIPPED_PROGRAM = os.environ.get("QUORL_E2E_SHIPPED_PROGRAM", "")
PROBE_PROGRAM = os.environ.get("QUORL_E2E_PROBE_PROGRAM", "")
PLANTED_DLL = os.environ.get("QUORL_E2E_PLANTED_DLL", "")
BCRYPT_IMPORTER = os.environ.get("QUORL_E2E_BCRYPT_IMPORTER", "")
OBJDUMP = os.environ.get("QUORL_E2E_OBJDUMP", "")
UNIT_TESTS = os.environ.get("QUORL_E2E_UNIT_TESTS", "")

PLANTED_NAMES = ("bcrypt.dll", "crypt32.dll", "secur32.dll")
PLANTED_FIRST = {"QUORL_WINEDLLOVERRIDES": "bcrypt,crypt32,secur32=n,b"}
# Windows' known DLLs, which it loads from its own folder whatever the search order; ntdll
# is loaded into every process before the program's imports are looked at.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "xmllite.dll",
}


# Functions that Windows 7 lacks (some came to it only with an update, KB2533623): a program
# that imports one of them does not start there at all.
NEWER_THAN_WINDOWS_7 = {
    "AddDllDirectory", "CreateFile2", "GetSystemTimePreciseAsFileTime", "RemoveDllDirectory",
    "SetDefaultDllDirectories", "SetThreadDescription", "WaitOnAddress",
}


def import_table(program):
    """The program's import table: each DLL's name, in lower case, with the names of the
    functions it is asked for."""
    dump = subprocess.run([OBJDUMP, "-p", program], capture_output=True, text=True,
                          check=True).stdout
    table = {}
    functions = None
    for line in dump.splitlines():
        fields = line.split()
        if line.strip().startswith("DLL Name:"):
            functions = table.setdefault(line.split(":", 1)[1].strip().lower(), set())
        elif not fields:
            functions = None
        elif functions is not None and len(fields) == 3 and fields[1].isdigit():
            functions.add(fields[2])  # address, hint, name
    return table


def imported_dlls(program):
    """The DLL names in the program's import table, in lower case."""
    return set(import_table(program))


@unittest.skipUnless(WINDOWS, "only Windows looks in the program's own folder")
class PlantedFiles(E2ETest):
    def downloads_with(self, program):
        """A folder holding a copy of `program` and the planted DLLs; the copy's path."""
        folder = os.path.join(self.scratch, "Downloads")
        os.makedirs(folder)
        for name in PLANTED_NAMES:
            shutil.copy(PLANTED_DLL, os.path.join(folder, name))
        return shutil.copy(program, folder)

    def marks(self, program):
        folder = os.path.dirname(program)
        return sorted(name.lower() for name in os.listdir(folder) if name.endswith(".loaded"))

    def test_the_programs_import_only_known_dlls(self):
        # The reader sees a library that is not a known one.
        self.assertIn("bcrypt.dll", imported_dlls(BCRYPT_IMPORTER))
        for program in (SHIPPED_PROGRAM, harness.PROGRAM, PROBE_PROGRAM):
            with self.subTest(program=os.path.basename(program)):
                imported = imported_dlls(program)
                self.assertIn("kernel32.dll", imported)
                self.assertLessEqual(imported, KNOWN_DLLS)

    def test_the_programs_start_on_windows_7(self):
        for program in (SHIPPED_PROGRAM, harness.PROGRAM, PROBE_PROGRAM):
            with self.subTest(program=os.path.basename(program)):
                table = import_table(program)
                # The reader sees the functions: this one the program needs anyway.
                self.assertIn("LoadLibraryExW", table["kernel32.dll"])
                imported = set().union(*table.values())
                self.assertEqual(imported & NEWER_THAN_WINDOWS_7, set())

    def test_a_program_that_imports_bcrypt_loads_the_planted_one(self):
        importer = self.downloads_with(BCRYPT_IMPORTER)
        subprocess.run(self.command(importer), env=self.environment(PLANTED_FIRST),
                       cwd=os.path.dirname(importer), stdout=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=120)
        self.assertIn("bcrypt.dll.loaded", self.marks(importer))

    def test_a_first_run_loads_no_planted_dll(self):
        program = self.downloads_with(harness.PROGRAM)
        self.start_standins()
        run = self.run_to_end(program=program, env=PLANTED_FIRST, cwd=os.path.dirname(program))
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assertEqual(self.marks(program), [])

    def test_loading_by_full_path_takes_no_planted_dll(self):
        # Where the system can't be told to search its own folder alone (Windows 7 without
        # KB2533623), each library is named by its full path there. Wine always can, so the
        # unit test that forces that way runs beside the planted DLLs instead, alone in its
        # process so that nothing has loaded the libraries before it.
        tests = self.downloads_with(UNIT_TESTS)
        only = "SystemLibraryTest.TheFullPathLoadsFromTheSystemFolder"
        run = subprocess.run(self.command(tests) + ["--gtest_filter=" + only],
                             env=self.environment(PLANTED_FIRST), cwd=os.path.dirname(tests),
                             capture_output=True, text=True, stdin=subprocess.DEVNULL,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn("[       OK ] " + only, run.stdout)
        self.assertEqual(self.marks(tests), [])

    def test_a_java_beside_the_program_is_never_started(self):
        # The planted java names a home with JavaFX: run once, it would take over the launch.
        program = self.downloads_with(PROBE_PROGRAM)
        folder = os.path.dirname(program)
        shutil.copy(harness.FAKE_JAVA, os.path.join(folder, JAVA_NAME))
        home = os.path.join(self.scratch, "planted home")
        os.makedirs(os.path.join(home, "lib", "ext"))
        with open(os.path.join(home, "lib", "ext", "jfxrt.jar"), "wb") as f:
            f.write(b"javafx")
        properties = os.path.join(self.scratch, "properties")
        with open(properties, "w", newline="") as f:
            f.write(f"    java.home = {self.spelled(home)}\r\n")
        self.start_standins()

        run = self.run_to_end(program=program, cwd=folder,
                              env={"FAKE_JAVA_STDERR_FILE": self.spelled(properties)})

        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()


if __name__ == "__main__":
    harness.main()
