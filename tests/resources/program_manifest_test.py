#!/usr/bin/env python3
"""The application manifest that each built Windows program carries, read from the
program's file with no Windows to run it (32-bit programs included, which not every
machine runs):
  - number 1 of type 24 (RT_MANIFEST), the one Windows reads when it starts the
    program, and no other manifest;
  - well-formed XML: an assembly of the manifest namespace whose identity is a win32
    name with a version of four numbers, the program's file version where it has a
    version block, and one version for all the programs given;
  - requestedExecutionLevel requireAdministrator with uiAccess false;
  - Windows Vista, 7, 8, 8.1 and 10/11 as the supported systems;
  - nothing that changes the windows' look: no dependency (the common controls with
    visual styles) and no windows settings (DPI awareness among them).

Usage: program_manifest_test.py PROGRAM.exe...   (exit status 1 when any check fails)
Standard library only."""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION, RT_MANIFEST = 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
MACHINES = {0x14C: "x86", 0x8664: "x64"}


class PeError(Exception):
    pass


class Pe:
    """The resource section of a PE file: resources by type and number, the first
    language of each, as the loader finds them."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("not a PE file (no MZ)")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("not a PE file (no PE signature)")
        self.machine, sections = struct.unpack_from("<HH", data, pe + 4)
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
        if directories < optional:
            raise PeError(f"unknown optional header magic 0x{magic:X}")
        self.rsrc_rva = self.u32(directories + 2 * 8)  # data directory 2: resources
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def u32(self, at):
        if at < 0 or at + 4 > len(self.data):
            raise PeError(f"offset {at} lies outside the file")
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise PeError(f"address 0x{rva:X} is in no section")

    def entries(self, directory):
        """(id or name offset, is a directory, offset of its directory or data entry)"""
        at = self.offset(self.rsrc_rva) + directory
        named, numbered = struct.unpack_from("<HH", self.data, at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            if not name & 0x80000000:
                yield name, bool(target & 0x80000000), target & 0x7FFFFFFF

    def resources(self, type_id):
        """Number -> bytes of every resource of the type that has a number."""
        if not self.rsrc_rva:
            return {}
        found = {}
        for type_, is_dir, names in self.entries(0):
            if type_ != type_id or not is_dir:
                continue
            for number, is_dir, languages in self.entries(names):
                if not is_dir:
                    continue
                for _, leaf, data_entry in self.entries(languages):
                    if leaf:
                        continue
                    rva, size = struct.unpack_from(
                        "<II", self.data, self.offset(self.rsrc_rva) + data_entry)
                    start = self.offset(rva)
                    found[number] = self.data[start:start + size]
                    break
        return found


def file_version(pe):
    """The fixed part's file version of version block 1, or None without one."""
    block = pe.resources(RT_VERSION).get(1)
    if block is None:
        return None
    at = block.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
    if at < 0:
        raise PeError("the version block has no fixed part")
    ms, ls = struct.unpack_from("<II", block, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def check(pe):
    """The problems of one program's manifest, and the manifest's version."""
    manifests = pe.resources(RT_MANIFEST)
    if sorted(manifests) != [1]:
        return [f"RT_MANIFEST resources {sorted(manifests)}, not [1]"], None
    try:
        root = ElementTree.fromstring(manifests[1])
    except ElementTree.ParseError as e:
        return [f"the manifest is not well-formed XML: {e}"], None
    problems = []
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"the root is {root.tag} {root.attrib}, not an asm.v1 assembly 1.0")
    identity = root.find(ASM_V1 + "assemblyIdentity")
    version = identity.get("version", "") if identity is not None else ""
    parts = version.split(".")
    if identity is None or identity.get("type") != "win32" or not identity.get("name"):
        problems.append("no assemblyIdentity of type win32 with a name")
    elif len(parts) != 4 or not all(p.isdigit() and int(p) <= 65535 for p in parts):
        problems.append(f"assemblyIdentity version '{version}' is not four numbers")
    own = file_version(pe)
    if own is not None and version != own:
        problems.append(f"manifest version {version}, file version {own}")

    levels = root.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("requireAdministrator",
                                                                    "false")]:
        problems.append(f"requestedExecutionLevel {[e.attrib for e in levels]}, not one of "
                        f"level requireAdministrator, uiAccess false")
    systems = [e.get("Id", "").lower() for e in
               root.findall(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                            f"{COMPATIBILITY}supportedOS")]
    if sorted(systems) != sorted(SUPPORTED_OS):
        problems.append(f"supportedOS {systems}, not {', '.join(SUPPORTED_OS.values())}")
    for element in root.iter():
        local = element.tag.rpartition("}")[2]
        if local in ("dependency", "windowsSettings"):
            problems.append(f"the manifest has a {local} element: a dependency (the common "
                            f"controls' visual styles) or a windows setting (DPI awareness) "
                            f"changes how the windows look")
    return problems, version


def main(programs):
    if not programs:
        print(__doc__.split("Usage: ")[1].splitlines()[0], file=sys.stderr)
        return 2
    failures, versions = 0, {}
    for path in programs:
        try:
            with open(path, "rb") as f:
                pe = Pe(f.read())
            machine = MACHINES.get(pe.machine, f"machine 0x{pe.machine:X}")
            problems, version = check(pe)
        except (OSError, PeError, struct.error) as e:
            problems, version, machine = [f"cannot read its resources: {e}"], None, "?"
        for problem in problems:
            print(f"FAIL {path}: {problem}")
        if not problems:
            print(f"ok   {path} ({machine}): requireAdministrator, version {version}")
        failures += bool(problems)
        if version:
            versions.setdefault(version, []).append(path)
    if len(versions) > 1:
        print(f"FAIL the programs' manifests give different versions: {versions}")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
