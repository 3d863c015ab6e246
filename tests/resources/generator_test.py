#!/usr/bin/env python3
"""The resource generator refuses bad data with a message that names the place, on
both hosts alike, writes what windres needs to keep a template as the data has it,
and leaves no bytecode beside its parts. Run by CTest; standard library only."""
import contextlib
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

GENERATOR_DIR = pathlib.Path(__file__).resolve().parents[2] / "cmake"
# The generator is imported from the source tree, which gets no bytecode.
sys.dont_write_bytecode = True
sys.path.insert(0, str(GENERATOR_DIR))
import talmo_resources  # noqa: E402

DIALOG = """
[dialogs.102]
style = [{style}]
at = [0, 0]
size = [10, 10]
font = {{ size = 8, face = "MS Shell Dlg" }}
caption = "{caption}"
[[dialogs.102.controls]]
id = 1
class = "{cls}"
at = [0, 0]
size = [5, 5]
style = [{control_style}]
"""


def dialog(style='"WS_POPUP", "WS_CAPTION", "DS_SETFONT"', caption="A", cls="BUTTON",
           control_style='"WS_CHILD", "WS_VISIBLE"'):
    return DIALOG.format(style=style, caption=caption, cls=cls, control_style=control_style)


MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="@NAME@" version="@VERSION@"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="{level}" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>{more}
</assembly>
"""


def manifest(template="m.xml", name="Org.Tool", extra=""):
    return f'[manifest]\ntemplate = "{template}"\nname = "{name}"\n{extra}'


VERSION = """
[version]
file_version = [2, 3, 4, 5]
product_version = [1, 0, 0, 1]
language = 0x0409
code_page = 1252
[version.strings]
FileVersion = "2.3.4.5"
"""


def xpm(colours):
    keys = "abcdefghijklmnopqrstuvwxyz"[:colours]
    lines = [f'"{colours} 1 {colours} 1",'] + \
        [f'"{k} c #{i:02X}0000",' for i, k in enumerate(keys)] + [f'"{keys}"']
    return "/* XPM */\nstatic const char *x[] = {\n" + "\n".join(lines) + "\n};\n"


class Generator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        (self.root / "payload").mkdir()
        (self.root / "payload" / "JDOM.jar").write_bytes(b"PK")
        (self.root / "bad.sql").write_bytes(b"select \x81")
        (self.root / "icon17.xpm").write_text(xpm(17))
        for name, level, more in [("m.xml", "requireAdministrator", ""),
                                  ("level.xml", "administrator", ""),
                                  ("unknown.xml", "asInvoker", "<!-- @DATE@ -->"),
                                  ("broken.xml", "asInvoker", "<trustInfo>")]:
            (self.root / name).write_text(MANIFEST.format(level=level, more=more))

    def tearDown(self):
        self.dir.cleanup()

    def run_generator(self, data, *options, out=True):
        (self.root / "r.toml").write_text(data, encoding="utf-8")
        args = ["--data", str(self.root / "r.toml"), "--host", "windows", *options]
        args += ["--out", str(self.root / "out"), "--name", "Test"] if out else \
            ["--list", str(self.root / "out" / "files.cmake")]
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            code = talmo_resources.main(args)
        return code, stderr.getvalue()

    def test_bad_data_is_refused_with_the_place_named(self):
        payload = ("--payload-dir", str(self.root / "payload"))
        cases = [
            ("[strings\n", (), "r.toml: "),
            ("[sounds]\n", (), "unknown key 'sounds'"),
            ('[strings]\n70000 = "x"\n', (), "strings.70000: '70000' is not a number"),
            ('[strings]\n104 = "x"\n0104 = "y"\n', (), "strings.0104: '0104' is not a number"),
            ('[strings]\n1 = 2\n', (), "strings.1: must be a text or a table"),
            ('[strings]\n1 = "\u4e00"\n', (), "strings.1: character '\u4e00' at 0 is not in code page 1252"),
            (f'[strings]\n1 = "{"x" * 65536}"\n', (), "strings.1: 65536 characters; a catalogue entry holds at most 65535"),
            (f'[strings]\n1 = {{ list = [["{"x" * 8190}", "y"]] }}\n', (), "at most 8190 fit the 8192-byte buffer"),
            ('[strings]\n1 = { list = [["a", "b", "c"]] }\n', (), "strings.1.list row 1: must be a pair"),
            ('[strings]\n1 = { list = [["a\\u0000", "b"]] }\n', (), "row 1: may not hold a NUL"),
            ('[strings]\n1 = { list = [["", "b"]] }\n', (), "row 1: an empty item would end the list early"),
            ('[strings]\n1 = { table = [] }\n', (), "strings.1: unknown kind 'table'"),
            ('[strings]\n1 = { file = "none.sql" }\n', (), "strings.1: cannot read"),
            ('[strings]\n1 = { file = "bad.sql" }\n', (), "byte 0x81 at offset 7 of"),
            ('[strings]\n1 = { manifest = [["a.jar", "jdom"]] }\n', payload, "row 1: payload name 'jdom' is upper-case"),
            ('[strings]\n1 = { manifest = [["a.jar", "JDOM"]] }\n', (), "'JDOM' is not in [blobs] and no payload folder was given"),
            ('[strings]\n1 = { manifest = [["a.jar", "JDOM"], ["b.txt", "JDOM"]] }\n', payload, "'JDOM' names two files"),
            ('[blobs]\nlower = { file = "x" }\n', (), "blobs.lower: a blob name is upper-case"),
            ('[blobs]\nX = { url = "x" }\n', (), "blobs.X: unknown key 'url'"),
            ('[icons]\n1 = "icon17.xpm"\n', (), "has 17 colours; an icon has 16 at most"),
            (dialog(style='"WS_POPUP", "WS_CAPTION"'), (), "dialogs.102.style: a dialog with a font has DS_SETFONT"),
            (dialog(style='"WS_POPUP", "DS_SETFONT"'), (), "dialogs.102.style: a dialog with a caption has WS_CAPTION"),
            (dialog(style='"WS_POPUP | WS_CAPTION"'), (), "'WS_POPUP | WS_CAPTION' is not a style name"),
            (dialog(cls="LISTVIEW"), (), "dialogs.102.controls[1].class: one of BUTTON"),
            (dialog(control_style='"WS_VISIBLE"'), (), "controls[1].style: a control has WS_CHILD"),
            ('[blobs]\nU = { input = "prog" }\n', (), "blobs.U: the build gives no input 'prog'"),
            ('[strings]\n1 = "x"\n', ("--input", "prog=/bin/sh"), "input 'prog' is given but no blob takes it"),
            ('[manifest]\ntemplate = "m.xml"\n', (), "manifest: 'name' is missing"),
            (manifest(extra="level = 1\n"), (), "manifest: unknown key 'level'"),
            (manifest(name="Org Tool"), (), "manifest.name: 'Org Tool' is not an assembly name"),
            (manifest(), (), "manifest: 'version' is missing and there is no [version] block"),
            (manifest(extra="version = [1, 0, 0]\n"), (), "manifest.version: must be four numbers"),
            (manifest("none.xml") + VERSION, (), "manifest.template: cannot read"),
            (manifest("unknown.xml") + VERSION, (), "holds @DATE@, which is neither @NAME@ nor @VERSION@"),
            (manifest("broken.xml") + VERSION, (), "is not well-formed XML: mismatched tag: line 7"),
            (manifest("level.xml") + VERSION, (), "needs one requestedExecutionLevel"),
        ]
        for data, options, message in cases:
            with self.subTest(message):
                code, stderr = self.run_generator(data, *options)
                self.assertEqual(code, 1)
                self.assertIn(message, stderr)
                self.assertTrue(stderr.startswith("r.toml: ") or "payload" in message, stderr)

    def test_payload_folder_is_checked_before_anything_is_built(self):
        (self.root / "payload" / "EMPTY.txt").write_bytes(b"")
        data = ('[strings]\n107 = { manifest = [["..\\\\jdom.jar", "JDOM"], '
                '["a\\\\b.jar", "GONE"], ["..\\\\license.txt", "EMPTY"]] }\n')
        code, stderr = self.run_generator(data, "--payload-dir", str(self.root / "payload"),
                                          out=False)
        self.assertEqual(code, 1)
        self.assertIn("lacks files for these manifest entries:\n"
                      f"  missing: entry 107 row 2 (a\\b.jar, GONE): "
                      f"{self.root / 'payload' / 'GONE.jar'}\n"
                      f"  empty:   entry 107 row 3 (..\\license.txt, EMPTY): ", stderr)

    def test_a_control_left_hidden_stays_hidden(self):
        # windres gives every CONTROL WS_VISIBLE unless the script takes it away.
        code, stderr = self.run_generator(dialog(control_style='"WS_CHILD", "WS_TABSTOP"'))
        self.assertEqual(code, 0, stderr)
        script = (self.root / "out" / "resources.rc").read_text()
        self.assertIn("WS_CHILD | WS_TABSTOP | NOT WS_VISIBLE, 0, 0, 5, 5", script)

    def test_manifest_is_filled_in_and_carried_by_a_script_of_its_own(self):
        # The version block's file version unless the table gives one; on Linux no
        # manifest is made.
        for extra, data_version, version in [("", VERSION, "2.3.4.5"),
                                             ("version = [7, 0, 0, 65535]\n", "", "7.0.0.65535")]:
            with self.subTest(version):
                code, stderr = self.run_generator(manifest(extra=extra) + data_version)
                self.assertEqual(code, 0, stderr)
                xml = (self.root / "out" / "manifest.xml").read_text()
                self.assertIn(f'name="Org.Tool" version="{version}"', xml)
                self.assertIn('level="requireAdministrator"', xml)
                script = (self.root / "out" / "manifest.rc").read_text()
                self.assertIn(f'\n1 24 "{self.root / "out" / "manifest.xml"}"\n', script)
                self.assertNotIn("manifest", (self.root / "out" / "resources.rc").read_text())
        for host, listed in [("windows", True), ("linux", False)]:
            with self.subTest(host):
                (self.root / "r.toml").write_text(manifest() + VERSION, encoding="utf-8")
                files = self.root / host / "files.cmake"
                self.assertEqual(talmo_resources.main(["--data", str(self.root / "r.toml"),
                                                       "--host", host, "--list", str(files)]), 0)
                text = files.read_text()
                self.assertEqual("manifest.rc" in text and "manifest.xml" in text, listed)
                self.assertIn(f"set(talmo_resource_manifest {'ON' if listed else 'OFF'})", text)

    def test_a_run_leaves_no_bytecode_beside_the_generator(self):
        # A copy of the generator, started as a person would, with no -B and no
        # PYTHONDONTWRITEBYTECODE: its parts still leave no __pycache__ behind.
        tool = self.root / "tool"
        tool.mkdir()
        for part in GENERATOR_DIR.glob("talmo_resources*.py"):
            shutil.copy(part, tool)
        (self.root / "r.toml").write_text(dialog(), encoding="utf-8")
        env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
        for host in ("linux", "windows"):
            with self.subTest(host):
                run = subprocess.run(
                    [sys.executable, str(tool / "talmo_resources.py"), "--data",
                     str(self.root / "r.toml"), "--host", host, "--name", "Test", "--out",
                     str(self.root / host)], env=env, capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue((self.root / host / "module.cpp").is_file())
                self.assertEqual([p.name for p in tool.iterdir() if p.is_dir()], [])


if __name__ == "__main__":
    unittest.main()
