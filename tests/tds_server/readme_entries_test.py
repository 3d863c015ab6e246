"""The README's FreeTDS entries are the ones that the FreeTDS runs write: the
odbcinst.ini and odbc.ini that tools/make-demo-install --freetds makes for the demo
and the black-box run hold the README's sections with the README's keys, in its
order, and its values wherever a value is not the installation's own (server, port,
database)."""

import os
import re
import subprocess
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Values that name the machine and the database, which every installation has its own.
OWN_VALUES = {"Server", "Port", "Database"}


def ini_sections(text):
    """[(section, [(key, value), ...]), ...] in the order written."""
    sections = []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            sections.append((line[1:-1], []))
        elif "=" in line and sections:
            key, value = line.split("=", 1)
            sections[-1][1].append((key.strip(), value.strip()))
    return sections


def readme_ini_blocks():
    """The ```ini blocks of the README's part on a real SQL Server."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    part = readme.split("## A real installation and a real SQL Server", 1)[1].split("\n## ", 1)[0]
    return [ini_sections(block) for block in re.findall(r"```ini\n(.*?)```", part, re.S)]


class ReadmeEntries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        databases = os.path.join(cls.work.name, "databases")
        os.mkdir(databases)
        # A server's record, as "tds_server.py start" writes it; nothing connects.
        record = os.path.join(cls.work.name, "record")
        with open(record, "w") as f:
            f.write("port=1433\npid=0\ndatabases=%s\n" % databases)
        cls.odbcinst, cls.odbc = cls.make_install(record, "install")
        # The 32-bit program's installation. Where tdsodbc:i386 is missing, another
        # library stands in for the driver file, whose path is then not compared.
        driver32 = "/usr/lib/i386-linux-gnu/odbc/libtdsodbc.so"
        cls.stand_in = not os.path.exists(driver32)
        stand_in = ["--driver", os.path.realpath(__file__)] if cls.stand_in else []
        cls.odbcinst32, _ = cls.make_install(record, "install32", "--width", "32", *stand_in)
        cls.readme_odbcinst, cls.readme_odbc, cls.readme_odbcinst32 = readme_ini_blocks()

    @classmethod
    def make_install(cls, record, name, *options):
        subprocess.run([os.path.join(REPO, "tools", "make-demo-install"), "--freetds", record,
                        *options, os.path.join(cls.work.name, name)],
                       check=True, stdout=subprocess.DEVNULL)
        odbc = os.path.join(cls.work.name, name, "odbc")
        with open(os.path.join(odbc, "odbcinst.ini")) as f:
            odbcinst = ini_sections(f.read())
        with open(os.path.join(odbc, "odbc.ini")) as f:
            return odbcinst, ini_sections(f.read())

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_the_driver_is_registered_as_shown(self):
        self.assertEqual([name for name, _ in self.odbcinst], ["FreeTDS"])
        self.assertEqual([name for name, _ in self.readme_odbcinst], ["FreeTDS"])
        written, shown = dict(self.odbcinst[0][1]), dict(self.readme_odbcinst[0][1])
        self.assertEqual(list(written), list(shown))
        self.assertEqual(written["Description"], shown["Description"])
        # The library where tdsodbc puts it on this machine: on Debian for x86-64, the
        # README's path.
        if os.path.exists(shown["Driver"]):
            self.assertEqual(written["Driver"], shown["Driver"])

    def test_the_driver_of_both_widths_is_registered_as_shown(self):
        # The i386 unixODBC reads "Driver", the 64-bit one "Driver64" first.
        self.assertEqual([name for name, _ in self.odbcinst32], ["FreeTDS"])
        self.assertEqual([name for name, _ in self.readme_odbcinst32], ["FreeTDS"])
        written, shown = dict(self.odbcinst32[0][1]), dict(self.readme_odbcinst32[0][1])
        self.assertEqual(list(written), list(shown))
        self.assertEqual(written["Description"], shown["Description"])
        self.assertEqual(written["Driver64"], shown["Driver64"])
        self.assertIn("/i386-linux-gnu/", shown["Driver"])
        if not self.stand_in:
            self.assertEqual(written["Driver"], shown["Driver"])

    def test_each_data_source_has_the_keys_shown(self):
        self.assertEqual(len(self.odbc), 2)
        self.assertEqual(len(self.readme_odbc), 2)
        for (name, written), (shown_name, shown) in zip(self.odbc, self.readme_odbc):
            # A description is the user's to add: the demo's name their databases.
            keys = [(k, v) for k, v in written if k != "Description"]
            self.assertEqual([k for k, _ in keys], [k for k, _ in shown], name)
            for (key, value), (_, shown_value) in zip(keys, shown):
                if key not in OWN_VALUES:
                    self.assertEqual(value, shown_value, "%s: %s" % (name, key))
            self.assertRegex(dict(keys)["Port"], r"^[0-9]+$", name)


if __name__ == "__main__":
    unittest.main()
