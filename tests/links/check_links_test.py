#!/usr/bin/env python3
"""scripts/check-links on small trees made here: a sound one passes, and each kind of fault
it must catch (a missing page, a missing anchor, a missing file named as code, a page
README.md doesn't link, a README too long or not opening with the two commands, a failure
line of the code or a configuration key that its page doesn't name) fails it, named in its
output."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check-links"
OPENING = "# Title\n\n```sh\nscripts/demo    # run it\nscripts/test    # test it\n```\n\n"
SOUND_README = (OPENING + "See [the guide](docs/guide.md#signing-the-jar-p-256-keys), "
                "[failures](docs/failures.md) and [publishing](docs/publishing.md).\n")
SOUND_GUIDE = ("# Guide\n\n## Signing the jar (P-256 keys)\n\n"
               "Back to [the start](../README.md#title), [below](#more), "
               "[the web](https://example.net/none#x), `[code](missing.md)`, "
               "`docs/guide.md`, `src/<layer>/`.\n\n"
               "```\n[fenced](missing.md)\n```\n\n## More\n")
# The failure lines of the step layers, one of them only in a comment, and a cause's text
# from a lower layer: only the first two must be on the failures page.
SOUND_SOURCES = {
    "src/jre/extraction.cpp": 'return with_context(write(), "Can\'t extract jre");\n'
                              '// also "Can\'t extract jre twice" in a comment\n',
    "src/bootstrap/run_alone.cpp": 'constexpr const char* failure = "Can\'t lock data directory";\n',
    "src/launcher/none.cpp": "",
    "src/net/tcp.cpp": 'fail_with("Can\'t connect to " + host);\n',
    "src/config/field_names.h": 'inline constexpr std::array<std::string_view, 2> '
                                'config_field_names = {\n    "project_name",\n    "jre_sha256",\n};\n',
}
SOUND_FAILURES = ("# Failures\n\n| `Can't extract jre` | disk full |\n"
                  "| `Can't lock data directory` | read-only |\n")
SOUND_PUBLISHING = ("# Publishing\n\n```json\n{\"project_name\": \"Q\"}\n```\n\n"
                    "`project_name` names the folder, `jre_sha256` pins the runtime.\n")
SOUND_PAGES = {"guide.md": SOUND_GUIDE, "failures.md": SOUND_FAILURES,
               "publishing.md": SOUND_PUBLISHING}


class CheckLinksTest(unittest.TestCase):
    def check(self, readme=SOUND_README, pages=None, sources=None):
        """The checker's exit code and output on a tree of README.md, docs/ pages and
        sources."""
        pages = SOUND_PAGES if pages is None else pages
        sources = SOUND_SOURCES if sources is None else sources
        with tempfile.TemporaryDirectory() as root:
            (Path(root) / "README.md").write_text(readme)
            (Path(root) / "docs").mkdir()
            for name, text in pages.items():
                (Path(root) / "docs" / name).write_text(text)
            for name, text in sources.items():
                (Path(root) / name).parent.mkdir(parents=True, exist_ok=True)
                (Path(root) / name).write_text(text)
            run = subprocess.run([sys.executable, str(CHECKER), root],
                                 capture_output=True, text=True)
        return run.returncode, run.stdout

    def assert_fails_with(self, fault, **tree):
        code, output = self.check(**tree)
        self.assertEqual(code, 1, output)
        self.assertIn(fault, output)

    def test_a_sound_tree_passes(self):
        code, output = self.check()
        self.assertEqual((code, output), (0, "links: 4 of 4 pages without a fault\n"))

    def test_a_missing_page_fails(self):
        self.assert_fails_with("README.md:9: docs/gone.md: no such file",
                               readme=SOUND_README + "[gone](docs/gone.md)\n")

    def test_a_missing_anchor_fails(self):
        guide = SOUND_GUIDE.replace("## More", "## Less")
        self.assert_fails_with("docs/guide.md:5: #more: no heading with anchor #more",
                               pages=SOUND_PAGES | {"guide.md": guide})

    def test_a_missing_file_named_as_code_fails(self):
        self.assert_fails_with("docs/guide.md:13: `src/gone.cpp`: no such file in the repository",
                               pages=SOUND_PAGES | {"guide.md": SOUND_GUIDE + "\nSee `src/gone.cpp`.\n"})

    def test_a_page_the_readme_does_not_link_fails(self):
        self.assert_fails_with("README.md: does not link docs/orphan.md",
                               pages=SOUND_PAGES | {"orphan.md": "# Orphan\n"})

    def test_a_readme_too_long_fails(self):
        self.assert_fails_with("README.md: 201 lines, more than 200",
                               readme=SOUND_README + "line\n" * (201 - SOUND_README.count("\n")))

    def test_a_readme_that_does_not_open_with_the_commands_fails(self):
        self.assert_fails_with("does not open (after its title) with a code block",
                               readme="Intro first.\n" + SOUND_README)

    def test_what_the_code_holds_and_its_page_does_not_name_fails(self):
        step = SOUND_SOURCES["src/jre/extraction.cpp"]
        fields = SOUND_SOURCES["src/config/field_names.h"]
        cases = {
            "a new failure line": (
                {"src/launcher/none.cpp": 'return fail_with("Can\'t run launcher");\n'}, {},
                "docs/failures.md: does not name the failure line `Can't run launcher`"),
            "a failure line named outside code": (
                {}, {"failures.md": SOUND_FAILURES.replace("`Can't extract jre`",
                                                           "Can't extract jre")},
                "docs/failures.md: does not name the failure line `Can't extract jre`"),
            "a failure line named only in a fenced block": (
                {}, {"failures.md": SOUND_FAILURES.replace("| `Can't extract jre` | disk full |",
                                                           "```\n`Can't extract jre`\n```")},
                "docs/failures.md: does not name the failure line `Can't extract jre`"),
            "a failure line in a nested folder": (
                {"src/jre/windows/swap.cpp": step.replace("extract", "replace")}, {},
                "docs/failures.md: does not name the failure line `Can't replace jre`"),
            "a new configuration key": (
                {"src/config/field_names.h": fields.replace('"jre_sha256",',
                                                            '"jre_sha256",\n    "use_system_proxy",')},
                {}, "docs/publishing.md: does not name the configuration key `use_system_proxy`"),
            "no failures page": (
                {}, {"failures.md": None}, "docs/failures.md: missing; it must name each failure line"),
            "no publisher's page": (
                {}, {"publishing.md": None},
                "docs/publishing.md: missing; it must name each configuration key"),
            "no list of keys": (
                {"src/config/field_names.h": "// the keys moved\n"}, {},
                "src/config/field_names.h: no config_field_names list found"),
        }
        for kind, (sources, pages, fault) in cases.items():
            with self.subTest(kind):
                tree_pages = {name: text for name, text in (SOUND_PAGES | pages).items() if text}
                readme = SOUND_README.replace("[failures](docs/failures.md)", "failures") \
                    if "failures.md" not in tree_pages else SOUND_README
                readme = readme.replace("[publishing](docs/publishing.md)", "publishing") \
                    if "publishing.md" not in tree_pages else readme
                self.assert_fails_with(fault, readme=readme, pages=tree_pages,
                                       sources=SOUND_SOURCES | sources)


if __name__ == "__main__":
    unittest.main()
