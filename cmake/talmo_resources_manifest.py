"""The application manifest of a Windows program: the data's [manifest] table read, its
template filled in with the program's name and version, and the result checked the way
Windows reads it. Windows refuses to start a program whose manifest it cannot read
("side-by-side configuration"), and Wine does not, so the build refuses such a manifest
instead."""
import os
import re
import xml.etree.ElementTree as ElementTree

from talmo_resources_common import DataError

ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}assembly"
EXECUTION_LEVEL = "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel"
LEVELS = ("asInvoker", "highestAvailable", "requireAdministrator")
# An assembly name: Windows takes letters, digits, '.', '-' and '_'.
ASSEMBLY_NAME = re.compile(r"[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*\Z")
PLACEHOLDER = re.compile(r"@[A-Za-z_]+@")


def read_manifest(table, base, version_block, files, where):
    """The manifest's bytes, filled in and checked; the template is added to files."""
    if not isinstance(table, dict):
        raise DataError(f"{where}: must be a table")
    for key in table:
        if key not in ("template", "name", "version"):
            raise DataError(f"{where}: unknown key '{key}' (known: template, name, version)")
    for key in ("template", "name"):
        if not isinstance(table.get(key), str):
            raise DataError(f"{where}: '{key}' is missing or not a text")
    name = table["name"]
    if not ASSEMBLY_NAME.match(name):
        raise DataError(f"{where}.name: '{name}' is not an assembly name (letters, digits, "
                        f"'-' and '_', parts joined by '.')")
    if "version" in table:
        version = table["version"]
        if not (isinstance(version, list) and len(version) == 4 and
                all(isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 65535
                    for v in version)):
            raise DataError(f"{where}.version: must be four numbers from 0 to 65535")
    elif version_block:
        version = version_block["file_version"]
    else:
        raise DataError(f"{where}: 'version' is missing and there is no [version] block "
                        f"to take it from")
    path = os.path.join(base, table["template"])
    files.append(path)
    try:
        with open(path, "rb") as f:
            template = f.read().decode("utf-8")
    except OSError as e:
        raise DataError(f"{where}.template: cannot read {path}: {e.strerror}") from None
    except UnicodeDecodeError as e:
        raise DataError(f"{where}.template: {path} is not UTF-8 (offset {e.start})") from None
    text = template.replace("@NAME@", name).replace("@VERSION@", ".".join(map(str, version)))
    left = PLACEHOLDER.search(text)
    if left:
        raise DataError(f"{where}.template: {path} holds {left.group()}, which is neither "
                        f"@NAME@ nor @VERSION@")
    check_manifest(text.encode("utf-8"), f"{where}.template: {path}")
    return text.encode("utf-8")


def check_manifest(data, where):
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        raise DataError(f"{where} is not well-formed XML: {e}") from None
    if root.tag != ASSEMBLY or root.get("manifestVersion") != "1.0":
        raise DataError(f"{where}: the root is not an assembly of manifestVersion 1.0 in "
                        f"the namespace urn:schemas-microsoft-com:asm.v1")
    levels = root.findall(f".//{EXECUTION_LEVEL}")
    if len(levels) != 1 or levels[0].get("level") not in LEVELS:
        raise DataError(f"{where}: needs one requestedExecutionLevel (namespace "
                        f"urn:schemas-microsoft-com:asm.v3) whose level is one of "
                        f"{', '.join(LEVELS)}")
    if levels[0].get("uiAccess", "false") not in ("false", "true"):
        raise DataError(f"{where}: uiAccess is 'false' or 'true'")
