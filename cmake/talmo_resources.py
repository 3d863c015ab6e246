#!/usr/bin/env python3
"""Makes a program's resources from its data file: on Linux the C++ table and the
assembler file that compile them into the program (platform/resource_module.h), on
Windows a resource script for windres and the icons it names, and the program's
application manifest with a script of its own. Run by the build (cmake/TalmoEmbed.cmake);
Python 3.11 standard library only.

The data file's format is described in talmo_resources_data.py, which reads and
checks it. The other parts, beside this file: talmo_resources_icon.py (XPM in, .ico
out), talmo_resources_manifest.py (the application manifest filled in and checked),
talmo_resources_linux.py and talmo_resources_windows.py (each host's output),
talmo_resources_common.py (what they share).

Usage
=====

  talmo_resources.py --data FILE --host linux|windows --list OUT.cmake [options]
      checks the data and the payload folder, and writes the files that the
      generation reads and writes as CMake lists
  talmo_resources.py --data FILE --host linux|windows --name NAME --out DIR [options]
      writes the generated files into DIR
  options: --payload-dir DIR, --input KEY=FILE (repeated), --stand-in files|uninstaller
      (repeated: what the build carries in place of Talmo's own, for the [kit] note)

Errors go to standard error, naming the data file and the entry; the exit code is 1.
"""
import argparse
import hashlib
import os
import re
import sys

# The parts are imported from the source tree: leave no bytecode beside them, however
# this script is started.
sys.dont_write_bytecode = True

from talmo_resources_common import DataError, write  # noqa: E402
from talmo_resources_data import bind_inputs, load  # noqa: E402
from talmo_resources_linux import write_linux  # noqa: E402
from talmo_resources_windows import write_windows  # noqa: E402


def outputs(res, host):
    if host == "linux":
        return ["module.cpp", "embedded.S"]
    manifest = ["manifest.rc", "manifest.xml"] if res.manifest else []
    return (["module.cpp", "resources.rc"] + manifest +
            [f"icon_{n}.ico" for n in sorted(res.icons)])


# What the [kit] note says of a build that carries stand-ins.
STAND_IN_NOTES = {
    ("files",): "a test build: stand-in files made for tests, not Talmo's",
    ("uninstaller",): "a stand-in uninstaller: the UnInstall.exe it installs removes nothing",
    ("files", "uninstaller"): "a test build: stand-in files made for tests, not Talmo's, "
                              "and a stand-in uninstaller",
}


def fill_kit(res, blob_files, stand_ins):
    """The [kit] entries: the payload's identity, and what it carries instead of Talmo's."""
    digest = hashlib.sha256()
    for name in sorted(blob_files):
        with open(blob_files[name], "rb") as f:
            data = f.read()
        digest.update(f"{name}\0{len(data)}\0".encode("ascii"))
        digest.update(data)
    res.texts[res.kit["identity"]] = "sha256:" + digest.hexdigest()
    res.texts[res.kit["note"]] = STAND_IN_NOTES.get(tuple(sorted(set(stand_ins))), "")


def cmake_list(values):
    return ";".join(v.replace("\\", "/").replace(";", "\\;") for v in values)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--host", required=True, choices=("linux", "windows"))
    parser.add_argument("--payload-dir")
    parser.add_argument("--input", action="append", default=[], metavar="KEY=FILE")
    parser.add_argument("--stand-in", action="append", default=[],
                        choices=("files", "uninstaller"))
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--list", metavar="OUT.cmake")
    mode.add_argument("--out", metavar="DIR")
    parser.add_argument("--name")
    args = parser.parse_args(argv)
    where = os.path.basename(args.data)
    try:
        inputs = {}
        for item in args.input:
            key, sep, path = item.partition("=")
            if not sep or not key:
                raise DataError(f"{where}: --input '{item}' is not KEY=FILE")
            inputs[key] = path
        res = load(args.data, args.payload_dir)
        if args.list:
            bind_inputs(res, inputs, where, check_files=False)
            made = outputs(res, args.host)
            write(os.path.dirname(os.path.abspath(args.list)), os.path.basename(args.list),
                  f"set(talmo_resource_sources \"{cmake_list(res.files)}\")\n"
                  f"set(talmo_resource_outputs \"{cmake_list(made)}\")\n"
                  f"set(talmo_resource_manifest {'ON' if 'manifest.rc' in made else 'OFF'})\n")
            return 0
        if not args.name or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", args.name):
            raise DataError(f"{where}: --name must be a C++ name")
        blob_files = bind_inputs(res, inputs, where, check_files=True)
        if res.kit:
            fill_kit(res, blob_files, args.stand_in)
        (write_linux if args.host == "linux" else write_windows)(res, args.name, blob_files,
                                                                 args.out)
        return 0
    except DataError as e:
        print(e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
