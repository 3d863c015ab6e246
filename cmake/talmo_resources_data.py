"""Reads a program's resource data file and checks every entry, naming the data file
and the entry in each refusal (DataError). load() gives the Resources that the outputs
are made from; bind_inputs() the files of its blobs.

Data file format
================

TOML (UTF-8, LF line ends). Every table is optional. Relative file names are
relative to the data file's folder.

[strings]  The catalogue. Keys are entry numbers (0-65535); a value is one of
    "text"                           a text: TOML escapes give \\t \\n \\r \\" \\\\ and
                                     \\u0000 (NUL) exactly; any character of code page
                                     1252
    { file = "name" }                a text kept as a file, byte for byte (code page
                                     1252; keep such files eol=lf in .gitattributes)
    { list = [["a", "b"], ...] }     a list read in pairs: the items joined with one
                                     NUL, none after the last
    { manifest = [["target", "NAME"], ...] }
                                     a payload manifest: a list of (target path,
                                     payload name) pairs, each name a blob (below)
    An entry's text holds at most 65535 characters (the string table's limit), a
    list or manifest at most 8190 (it is read into an 8192-byte buffer with room for
    its two ending NULs).

[blobs]  Payload blobs of type CUSTOM, by upper-case name:
    NAME = { file = "name" }         a file (may be empty: the store then says so)
    NAME = { input = "key" }         a file that the build hands in (--input key=FILE),
                                     such as a program of the same build
    A manifest's payload name that [blobs] does not list is the file
    <NAME><extension of its target> in the payload folder (--payload-dir), which
    must exist and not be empty.

[icons]  Icons by number: NUMBER = "picture.xpm", an XPM of at most 16 colours and
    None (transparent). Linux embeds the XPM; Windows gets a 16-colour .ico of it.

[dialogs.NUMBER]  A dialog template:
    style = ["WS_POPUP", ...]        style names (DS_SETFONT needed: a font is given;
                                     WS_CAPTION needed when there is a caption)
    ex_style = ["WS_EX_...", ...]    optional
    at = [x, y]; size = [cx, cy]     dialog units
    font = { size = 8, face = "...", weight = 400, italic = false, charset = 1 }
    caption = "text"                 optional
    [[dialogs.NUMBER.controls]]      in template order, which is the tab order:
        id, class ("BUTTON", "EDIT", ...), text, at, size, style (WS_CHILD needed),
        ex_style (optional)

[version]  The version block:
    file_version = [1, 0, 0, 1]; product_version = [1, 0, 0, 1]
    language = 0x0409; code_page = 1252
    [version.strings]                Key = "value", in the order given

[manifest]  The application manifest of a Windows program (Linux carries none; the
    data is checked on both hosts alike):
    template = "file.xml"            the manifest's text (UTF-8), with @NAME@ and
                                     @VERSION@ where the values below go
    name = "Org.Product.Program"     the assembly name
    version = [1, 0, 0, 1]           optional with a [version] block, whose file
                                     version it is then
    The text filled in must be well-formed XML: an assembly of the manifest namespace
    with one requestedExecutionLevel of a level that Windows knows.

[kit]  Two catalogue entries that the build makes, saying what the program carries:
    identity = NUMBER                "sha256:<64 hex digits>": the SHA-256 of every
                                     blob's name, size and bytes, in the order of
                                     their names
    note = NUMBER                    empty when the program carries Talmo's own files
                                     and uninstaller; otherwise what it carries instead
                                     (the generator's --stand-in options say which)
"""
import os
import re
import tomllib

from talmo_resources_common import CODE_PAGE, CONTROL_CLASSES, DataError
from talmo_resources_icon import read_xpm
from talmo_resources_manifest import read_manifest

MAX_TEXT = 65535  # a string-table entry's length is 16 bits; windres wraps longer ones
MAX_LIST = 8190  # lists are read into 8192 bytes, both ending NULs inside
BLOB_NAME = re.compile(r"[A-Z_][A-Z0-9_]*\Z")
STYLE_NAME = re.compile(r"(WS|DS|ES|BS|SS|LBS|CBS|SBS)_[A-Z0-9_]+\Z")
EX_STYLE_NAME = re.compile(r"WS_EX_[A-Z0-9_]+\Z")


class Resources:
    def __init__(self):
        self.texts = {}  # number -> text (str, one character per code-page byte)
        self.files = []  # every source file that the generation reads
        self.blobs = {}  # NAME -> ("file", path) or ("input", key)
        self.icons = {}  # number -> path of the XPM
        self.dialogs = {}  # number -> dict
        self.version = None
        self.manifest = None  # the application manifest's bytes
        self.kit = None  # {"identity": number, "note": number}


def entry_number(key, where, taken=()):
    if not re.fullmatch(r"0|[1-9][0-9]*", key) or int(key) > 65535:
        raise DataError(f"{where}: '{key}' is not a number from 0 to 65535")
    if int(key) in taken:
        raise DataError(f"{where}: number {int(key)} is given twice")
    return int(key)


def expect(value, kind, where):
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        name = {str: "a text", int: "a number", list: "an array", dict: "a table",
                bool: "true or false"}[kind]
        raise DataError(f"{where}: must be {name}")
    return value


def check_keys(table, allowed, required, where):
    for key in table:
        if key not in allowed:
            raise DataError(f"{where}: unknown key '{key}' (known: {', '.join(allowed)})")
    for key in required:
        if key not in table:
            raise DataError(f"{where}: '{key}' is missing")


def ansi(text, where):
    try:
        text.encode(CODE_PAGE)
    except UnicodeEncodeError as e:
        raise DataError(f"{where}: character {text[e.start]!r} at {e.start} is not in "
                        f"code page 1252") from None
    return text


def c_string(value, where):
    """A text that ends up as a C string: no NUL inside."""
    ansi(expect(value, str, where), where)
    if "\0" in value:
        raise DataError(f"{where}: may not hold a NUL")
    return value


def read_file_text(path, where):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise DataError(f"{where}: cannot read {path}: {e.strerror}") from None
    try:
        return data.decode(CODE_PAGE)
    except UnicodeDecodeError as e:
        raise DataError(f"{where}: byte 0x{data[e.start]:02X} at offset {e.start} of {path} "
                        f"is not a character of code page 1252") from None


def pairs(value, where):
    items = []
    for row, pair in enumerate(expect(value, list, where), 1):
        at = f"{where} row {row}"
        if not (isinstance(pair, list) and len(pair) == 2):
            raise DataError(f"{at}: must be a pair [\"first\", \"second\"]")
        for item in pair:
            c_string(item, at)
            if not item:
                raise DataError(f"{at}: an empty item would end the list early")
        items.append(tuple(pair))
    return items


def read_strings(res, table, base, where):
    manifests = []
    for key, value in expect(table, dict, where).items():
        at = f"{where}.{key}"
        number = entry_number(key, at, res.texts)
        if isinstance(value, str):
            text = ansi(value, at)
        elif not isinstance(value, dict):
            raise DataError(f"{at}: must be a text or a table")
        else:
            if len(value) != 1:
                raise DataError(f"{at}: give exactly one of file, list or manifest")
            kind, content = next(iter(value.items()))
            if kind == "file":
                path = os.path.join(base, expect(content, str, f"{at}.file"))
                res.files.append(path)
                text = read_file_text(path, at)
            elif kind in ("list", "manifest"):
                rows = pairs(content, f"{at}.{kind}")
                text = "\0".join(item for pair in rows for item in pair)
                if len(text) > MAX_LIST:
                    raise DataError(f"{at}: the list has {len(text)} characters; at most "
                                    f"{MAX_LIST} fit the 8192-byte buffer it is read into")
                if kind == "manifest":
                    manifests.append((number, rows, at))
            else:
                raise DataError(f"{at}: unknown kind '{kind}' (file, list or manifest)")
        if len(text) > MAX_TEXT:
            raise DataError(f"{at}: {len(text)} characters; a catalogue entry holds at most "
                            f"{MAX_TEXT}")
        res.texts[number] = text
    return manifests


def read_blobs(res, table, base, where):
    for name, value in expect(table, dict, where).items():
        at = f"{where}.{name}"
        if not BLOB_NAME.match(name):
            raise DataError(f"{at}: a blob name is upper-case letters, digits and '_'")
        check_keys(expect(value, dict, at), ("file", "input"), (), at)
        if len(value) != 1:
            raise DataError(f"{at}: give exactly one of file or input")
        kind, content = next(iter(value.items()))
        expect(content, str, f"{at}.{kind}")
        if kind == "file":
            path = os.path.join(base, content)
            res.files.append(path)
            res.blobs[name] = ("file", path)
        else:
            res.blobs[name] = ("input", content)


def resolve_manifest_names(res, manifests, payload_dir):
    """Every manifest name is a blob: listed in [blobs], or a file of the payload folder."""
    declared = set(res.blobs)
    paths = {}
    problems = []
    for number, rows, at in manifests:
        for row, (target, name) in enumerate(rows, 1):
            if not BLOB_NAME.match(name):
                raise DataError(f"{at} row {row}: payload name '{name}' is upper-case "
                                f"letters, digits and '_'")
            if name in declared:
                continue
            if payload_dir is None:
                raise DataError(f"{at} row {row}: '{name}' is not in [blobs] and no payload "
                                f"folder was given")
            extension = os.path.splitext(target.replace("\\", "/"))[1]
            path = os.path.join(payload_dir, name + extension)
            if paths.setdefault(name, path) != path:
                raise DataError(f"{at} row {row}: '{name}' names two files, {paths[name]} "
                                f"and {path}")
            if name in res.blobs:
                continue
            where = f"entry {number} row {row} ({target}, {name}): {path}"
            if not os.path.isfile(path):
                problems.append(f"\n  missing: {where}")
            elif os.path.getsize(path) == 0:
                problems.append(f"\n  empty:   {where}")
            else:
                res.blobs[name] = ("file", path)
                res.files.append(path)
    if problems:
        raise DataError(f"The payload folder {payload_dir} lacks files for these manifest "
                        f"entries:{''.join(problems)}")


def read_icons(res, table, base, where):
    for key, value in expect(table, dict, where).items():
        at = f"{where}.{key}"
        path = os.path.join(base, expect(value, str, at))
        res.files.append(path)
        read_xpm(path, at)  # checked here, so that both hosts refuse the same pictures
        res.icons[entry_number(key, at, res.icons)] = path


def names(value, pattern, where):
    result = []
    for name in expect(value, list, where):
        if not isinstance(name, str) or not pattern.match(name):
            raise DataError(f"{where}: '{name}' is not a style name of this kind")
        result.append(name)
    return result


def pair_of_ints(value, low, high, where):
    if not (isinstance(value, list) and len(value) == 2 and
            all(isinstance(v, int) and not isinstance(v, bool) and low <= v <= high
                for v in value)):
        raise DataError(f"{where}: must be two numbers from {low} to {high}")
    return tuple(value)


def read_dialog(key, table, where):
    at = f"{where}.{key}"
    check_keys(expect(table, dict, at),
               ("style", "ex_style", "at", "size", "font", "caption", "controls"),
               ("style", "at", "size", "font", "controls"), at)
    dialog = {
        "style": names(table["style"], STYLE_NAME, f"{at}.style"),
        "ex_style": names(table.get("ex_style", []), EX_STYLE_NAME, f"{at}.ex_style"),
        "at": pair_of_ints(table["at"], -32768, 32767, f"{at}.at"),
        "size": pair_of_ints(table["size"], 0, 32767, f"{at}.size"),
        "caption": c_string(table.get("caption", ""), f"{at}.caption"),
    }
    if "DS_SETFONT" not in dialog["style"]:
        raise DataError(f"{at}.style: a dialog with a font has DS_SETFONT")
    if dialog["caption"] and "WS_CAPTION" not in dialog["style"]:
        raise DataError(f"{at}.style: a dialog with a caption has WS_CAPTION")
    font = expect(table["font"], dict, f"{at}.font")
    check_keys(font, ("size", "face", "weight", "italic", "charset"), ("size", "face"),
               f"{at}.font")
    dialog["font"] = (
        int_in(font["size"], 1, 255, f"{at}.font.size"),
        c_string(font["face"], f"{at}.font.face"),
        int_in(font.get("weight", 400), 0, 1000, f"{at}.font.weight"),
        expect(font.get("italic", False), bool, f"{at}.font.italic"),
        int_in(font.get("charset", 1), 0, 255, f"{at}.font.charset"),
    )
    controls = []
    for index, control in enumerate(expect(table["controls"], list, f"{at}.controls"), 1):
        cat = f"{at}.controls[{index}]"
        check_keys(expect(control, dict, cat),
                   ("id", "class", "text", "at", "size", "style", "ex_style"),
                   ("id", "class", "at", "size", "style"), cat)
        if expect(control["class"], str, f"{cat}.class") not in CONTROL_CLASSES:
            raise DataError(f"{cat}.class: one of {', '.join(CONTROL_CLASSES)}")
        style = names(control["style"], STYLE_NAME, f"{cat}.style")
        if "WS_CHILD" not in style:
            raise DataError(f"{cat}.style: a control has WS_CHILD")
        controls.append({
            "id": int_in(control["id"], 0, 65535, f"{cat}.id"),
            "class": control["class"],
            "text": c_string(control.get("text", ""), f"{cat}.text"),
            "at": pair_of_ints(control["at"], -32768, 32767, f"{cat}.at"),
            "size": pair_of_ints(control["size"], 0, 32767, f"{cat}.size"),
            "style": style,
            "ex_style": names(control.get("ex_style", []), EX_STYLE_NAME, f"{cat}.ex_style"),
        })
    dialog["controls"] = controls
    return dialog


def int_in(value, low, high, where):
    expect(value, int, where)
    if not low <= value <= high:
        raise DataError(f"{where}: must be from {low} to {high}")
    return value


def read_version(table, where):
    check_keys(expect(table, dict, where),
               ("file_version", "product_version", "language", "code_page", "strings"),
               ("file_version", "product_version", "language", "code_page", "strings"), where)
    version = {}
    for key in ("file_version", "product_version"):
        value = table[key]
        if not (isinstance(value, list) and len(value) == 4):
            raise DataError(f"{where}.{key}: must be four numbers")
        version[key] = [int_in(v, 0, 65535, f"{where}.{key}") for v in value]
    version["language"] = int_in(table["language"], 0, 65535, f"{where}.language")
    version["code_page"] = int_in(table["code_page"], 0, 65535, f"{where}.code_page")
    strings = []
    for key, value in expect(table["strings"], dict, f"{where}.strings").items():
        c_string(key, f"{where}.strings")
        strings.append((key, c_string(value, f"{where}.strings.{key}")))
    version["strings"] = strings
    return version


def load(data_path, payload_dir):
    where = os.path.basename(data_path)
    try:
        with open(data_path, "rb") as f:
            data = tomllib.load(f)
    except OSError as e:
        raise DataError(f"{where}: cannot read {data_path}: {e.strerror}") from None
    except tomllib.TOMLDecodeError as e:
        raise DataError(f"{where}: {e}") from None
    check_keys(data, ("strings", "blobs", "icons", "dialogs", "version", "manifest", "kit"), (),
               where)
    base = os.path.dirname(os.path.abspath(data_path))
    res = Resources()
    res.files.append(os.path.abspath(data_path))
    manifests = read_strings(res, data.get("strings", {}), base, f"{where}: strings")
    read_blobs(res, data.get("blobs", {}), base, f"{where}: blobs")
    resolve_manifest_names(res, manifests, payload_dir)
    read_icons(res, data.get("icons", {}), base, f"{where}: icons")
    for key, table in expect(data.get("dialogs", {}), dict, f"{where}: dialogs").items():
        res.dialogs[entry_number(key, f"{where}: dialogs.{key}", res.dialogs)] = read_dialog(
            key, table, f"{where}: dialogs")
    if "version" in data:
        res.version = read_version(data["version"], f"{where}: version")
    if "manifest" in data:
        res.manifest = read_manifest(data["manifest"], base, res.version, res.files,
                                     f"{where}: manifest")
    if "kit" in data:
        res.kit = read_kit(res, data["kit"], f"{where}: kit")
    return res


def read_kit(res, table, where):
    expect(table, dict, where)
    check_keys(table, ("identity", "note"), ("identity", "note"), where)
    kit = {}
    for key in ("identity", "note"):
        number = expect(table[key], int, f"{where}.{key}")
        kit[key] = entry_number(str(number), f"{where}.{key}", res.texts)
        res.texts[kit[key]] = ""  # made by the generator, once the blobs are known
    if kit["identity"] == kit["note"]:
        raise DataError(f"{where}: identity and note are one number")
    return kit


def bind_inputs(res, inputs, where, check_files):
    """The files of the blobs that the build hands in."""
    wanted = {key for kind, key in res.blobs.values() if kind == "input"}
    for key in inputs:
        if key not in wanted:
            raise DataError(f"{where}: input '{key}' is given but no blob takes it")
    bound = {}
    for name, (kind, value) in res.blobs.items():
        if kind == "file":
            if check_files and not os.path.isfile(value):
                raise DataError(f"{where}: blobs.{name}: no file at {value}")
            bound[name] = value
        elif value not in inputs:
            raise DataError(f"{where}: blobs.{name}: the build gives no input '{value}'")
        else:
            if check_files and not os.path.isfile(inputs[value]):
                raise DataError(f"{where}: blobs.{name}: input '{value}' is no file: "
                                f"{inputs[value]}")
            bound[name] = inputs[value]
    return bound
