#!/usr/bin/env python3
"""scripts/check-links on small trees made here: a sound one passes, and each kind of fault
it must catch (a missing page, a missing anchor, a missing file named as code, a page
README.md doesn't link, a README too long or not opening with the two commands) fails it,
named in its output."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check-links"
OPENING = "# Title\n\n```sh\nscripts/demo    # run it\nscripts/test    # test it\n```\n\n"
SOUND_README = OPENING + "See [the guide](docs/guide.md#signing-the-jar-p-256-keys).\n"
SOUND_GUIDE = ("# Guide\n\n## Signing the jar (P-256 keys)\n\n"
               "Back to [the start](../README.md#title), [below](#more), "
               "[the web](https://example.net/none#x), `[code](missing.md)`, "
               "`docs/guide.md`, `src/<layer>/`.\n\n"
               "```\n[fenced](missing.md)\n```\n\n## More\n")


class CheckLinksTest(unittest.TestCase):
    def check(self, readme=SOUND_README, pages=None):
        """The checker's exit code and output on a tree of README.md and docs/ pages."""
        pages = {"guide.md": SOUND_GUIDE} if pages is None else pages
        with tempfile.TemporaryDirectory() as root:
            (Path(root) / "README.md").write_text(readme)
            (Path(root) / "docs").mkdir()
            for name, text in pages.items():
                (Path(root) / "docs" / name).write_text(text)
            run = subprocess.run([sys.executable, str(CHECKER), root],
                                 capture_output=True, text=True)
        return run.returncode, run.stdout

    def assert_fails_with(self, fault, **tree):
        code, output = self.check(**tree)
        self.assertEqual(code, 1, output)
        self.assertIn(fault, output)

    def test_a_sound_tree_passes(self):
        code, output = self.check()
        self.assertEqual((code, output), (0, "links: 2 of 2 pages without a fault\n"))

    def test_a_missing_page_fails(self):
        self.assert_fails_with("README.md:9: docs/gone.md: no such file",
                               readme=SOUND_README + "[gone](docs/gone.md)\n")

    def test_a_missing_anchor_fails(self):
        guide = SOUND_GUIDE.replace("## More", "## Less")
        self.assert_fails_with("docs/guide.md:5: #more: no heading with anchor #more",
                               pages={"guide.md": guide})

    def test_a_missing_file_named_as_code_fails(self):
        self.assert_fails_with("docs/guide.md:13: `src/gone.cpp`: no such file in the repository",
                               pages={"guide.md": SOUND_GUIDE + "\nSee `src/gone.cpp`.\n"})

    def test_a_page_the_readme_does_not_link_fails(self):
        self.assert_fails_with("README.md: does not link docs/orphan.md",
                               pages={"guide.md": SOUND_GUIDE, "orphan.md": "# Orphan\n"})

    def test_a_readme_too_long_fails(self):
        self.assert_fails_with("README.md: 201 lines, more than 200",
                               readme=SOUND_README + "line\n" * (201 - SOUND_README.count("\n")))

    def test_a_readme_that_does_not_open_with_the_commands_fails(self):
        self.assert_fails_with("does not open (after its title) with a code block",
                               readme="Intro first.\n" + SOUND_README)


if __name__ == "__main__":
    unittest.main()
