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
        subprocess.run([os.path.join(REPO, "tools", "make-demo-install"), "--freetds", record,
                        os.path.join(cls.work.name, "install")],
                       check=True, stdout=subprocess.DEVNULL)
        odbc = os.path.join(cls.work.name, "install", "odbc")
        with open(os.path.join(odbc, "odbcinst.ini")) as f:
            cls.odbcinst = ini_sections(f.read())
        with open(os.path.join(odbc, "odbc.ini")) as f:
            cls.odbc = ini_sections(f.read())
        cls.readme_odbcinst, cls.readme_odbc = readme_ini_blocks()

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
