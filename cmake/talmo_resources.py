#!/usr/bin/env python3
"""Makes a program's resources from its data file: on Linux the C++ table and the
assembler file that compile them into the program (platform/resource_module.h), on
Windows a resource script for windres and the icons it names. Run by the build
(cmake/TalmoEmbed.cmake); Python 3.11 standard library only.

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

Usage
=====

  talmo_resources.py --data FILE --host linux|windows --list OUT.cmake [options]
      checks the data and the payload folder, and writes the files that the
      generation reads and writes as CMake lists
  talmo_resources.py --data FILE --host linux|windows --name NAME --out DIR [options]
      writes the generated files into DIR
  options: --payload-dir DIR, --input KEY=FILE (repeated)

Errors go to standard error, naming the data file and the entry; the exit code is 1.
"""
import argparse
import os
import re
import sys
import tomllib

CODE_PAGE = "cp1252"
MAX_TEXT = 65535  # a string-table entry's length is 16 bits; windres wraps longer ones
MAX_LIST = 8190  # lists are read into 8192 bytes, both ending NULs inside
BLOB_NAME = re.compile(r"[A-Z_][A-Z0-9_]*\Z")
STYLE_NAME = re.compile(r"(WS|DS|ES|BS|SS|LBS|CBS|SBS)_[A-Z0-9_]+\Z")
EX_STYLE_NAME = re.compile(r"WS_EX_[A-Z0-9_]+\Z")
# The predefined control classes and their numbers, which a template stores in place
# of the name (windres would store a quoted name as text).
CONTROL_CLASSES = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82, "LISTBOX": 0x83,
                   "SCROLLBAR": 0x84, "COMBOBOX": 0x85}


class DataError(Exception):
    pass


# ---- reading the data ------------------------------------------------------------


class Resources:
    def __init__(self):
        self.texts = {}  # number -> text (str, one character per code-page byte)
        self.files = []  # every source file that the generation reads
        self.blobs = {}  # NAME -> ("file", path) or ("input", key)
        self.icons = {}  # number -> path of the XPM
        self.dialogs = {}  # number -> dict
        self.version = None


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
    check_keys(data, ("strings", "blobs", "icons", "dialogs", "version"), (), where)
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
    return res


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


# ---- the icon: XPM in, Windows .ico out ----------------------------------------


def read_xpm(path, where):
    """Width, height, rows of colours ((r, g, b), or None where transparent) and the
    palette of at most 16 colours that holds them."""
    try:
        with open(path, encoding="ascii") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise DataError(f"{where}: cannot read the XPM {path}: {e}") from None
    strings = re.findall(r'"([^"]*)"', re.sub(r"/\*.*?\*/", "", text, flags=re.S))
    try:
        width, height, ncolours, cpp = (int(v) for v in strings[0].split()[:4])
    except (IndexError, ValueError):
        raise DataError(f"{where}: {path} has no XPM header") from None
    if len(strings) != 1 + ncolours + height or not 0 < width <= 256 or not 0 < height <= 256:
        raise DataError(f"{where}: {path} is not a whole XPM of {width} x {height} pixels")
    colours = {}
    for line in strings[1:1 + ncolours]:
        key, spec = line[:cpp], line[cpp:].split()
        if len(spec) != 2 or spec[0] != "c":
            raise DataError(f"{where}: {path}: colour line '{line}' is not '<key> c <colour>'")
        if spec[1].lower() == "none":
            colours[key] = None
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", spec[1]):
            colours[key] = tuple(int(spec[1][i:i + 2], 16) for i in (1, 3, 5))
        else:
            raise DataError(f"{where}: {path}: colour '{spec[1]}' is not None or #RRGGBB")
    rows = []
    for line in strings[1 + ncolours:]:
        if len(line) != width * cpp:
            raise DataError(f"{where}: {path}: a row of {len(line)} characters, not "
                            f"{width * cpp}")
        try:
            rows.append([colours[line[i:i + cpp]] for i in range(0, len(line), cpp)])
        except KeyError as e:
            raise DataError(f"{where}: {path}: pixel {e} has no colour") from None
    palette = sorted({c for row in rows for c in row if c is not None})
    if any(c is None for row in rows for c in row) and (0, 0, 0) not in palette:
        palette.append((0, 0, 0))  # transparent pixels are black under their mask
    if len(palette) > 16:
        raise DataError(f"{where}: {path} has {len(palette)} colours; an icon has 16 at most")
    return width, height, rows, palette


def make_ico(path, where):
    """A 16-colour icon of one image: palette, 4-bit colours and the transparency mask."""
    width, height, rows, palette = read_xpm(path, where)
    index = {c: i for i, c in enumerate(palette)}
    palette = palette + [(0, 0, 0)] * (16 - len(palette))
    colour_stride = (width * 4 + 31) // 32 * 4
    mask_stride = (width + 31) // 32 * 4
    colour_bits, mask_bits = bytearray(), bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray(colour_stride)
        mask = bytearray(mask_stride)
        for x, c in enumerate(row):
            nibble = index[(0, 0, 0) if c is None else c]  # black under the mask
            line[x // 2] |= nibble << (4 if x % 2 == 0 else 0)
            if c is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        colour_bits += line
        mask_bits += mask
    header = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + \
        (2 * height).to_bytes(4, "little") + (1).to_bytes(2, "little") + \
        (4).to_bytes(2, "little") + bytes(4) + \
        (len(colour_bits) + len(mask_bits)).to_bytes(4, "little") + bytes(16)
    image = header + b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + \
        bytes(colour_bits) + bytes(mask_bits)
    directory = bytes((0, 0, 1, 0, 1, 0)) + \
        bytes((width % 256, height % 256, 16, 0)) + (1).to_bytes(2, "little") + \
        (4).to_bytes(2, "little") + len(image).to_bytes(4, "little") + \
        (22).to_bytes(4, "little")
    return directory + image


# ---- output for Linux: C++ and .incbin -----------------------------------------


def cpp_literal(text, indent):
    """A C++ string literal of the text's code-page bytes, NULs and all: \\n, \\r, \\t,
    and every other byte that is not plain printable ASCII as a three-digit octal
    escape, which nothing after it can lengthen. The literal breaks after each LF."""
    named = {0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t", 0x22: '\\"', 0x5C: "\\\\"}
    out, piece = [], ""
    for byte in text.encode(CODE_PAGE):
        piece += named.get(byte) or (chr(byte) if 0x20 <= byte < 0x7F else f"\\{byte:03o}")
        if byte == 0x0A:
            out.append(f'"{piece}"')
            piece = ""
    if piece or not out:
        out.append(f'"{piece}"')
    return ("\n" + indent).join(out)


def style_expr(names_):
    return " | ".join(names_) if names_ else "0"


def linux_module(res, name, symbols):
    lines = [
        f"// Generated by cmake/talmo_resources.py; do not edit. {name}'s resources,",
        "// compiled in: the catalogue texts, the blobs assembled from their files",
        "// (embedded.S), the dialog templates and the version block.",
        "#include <string_view>",
        "#include <vector>",
        "",
        '#include "platform/dialog_template.h"',
        '#include "platform/resources.h"',
        "",
        "using namespace std::string_view_literals;",
        "",
    ]
    for symbol in symbols.values():
        lines.append(f'extern "C" const unsigned char {symbol}[], {symbol}_end[];')
    lines += ["", "namespace {", ""]
    for number, dialog in sorted(res.dialogs.items()):
        lines.append(f"constexpr DialogItemTemplate kDialog{number}Items[] = {{")
        for c in dialog["controls"]:
            lines.append(
                f"    {{{style_expr(c['style'])}, {style_expr(c['ex_style'])}, "
                f"{c['at'][0]}, {c['at'][1]}, {c['size'][0]}, {c['size'][1]}, {c['id']}, "
                f"{cpp_literal(c['class'], '')}, {cpp_literal(c['text'], '')}}},")
        size, face, weight, italic, charset = dialog["font"]
        lines += [
            "};",
            "",
            f"constexpr DialogTemplate kDialog{number} = {{",
            f"    {style_expr(dialog['style'])},",
            f"    {style_expr(dialog['ex_style'])},",
            f"    {dialog['at'][0]}, {dialog['at'][1]}, {dialog['size'][0]}, {dialog['size'][1]},",
            f"    {size}, {weight}, {int(italic)}, {charset}, {cpp_literal(face, '')},",
            f"    {cpp_literal(dialog['caption'], '')},",
            f"    kDialog{number}Items, {len(dialog['controls'])},",
            "};",
            "",
        ]
    if res.version:
        v = res.version
        lines.append("constexpr VersionString kVersionStrings[] = {")
        for key, value in v["strings"]:
            lines.append(f"    {{{cpp_literal(key, '')}, {cpp_literal(value, '')}}},")
        lines += [
            "};",
            "",
            "constexpr VersionBlock kVersion = {",
            f"    {{{', '.join(map(str, v['file_version']))}}}, "
            f"{{{', '.join(map(str, v['product_version']))}}}, 0x{v['language']:04X}, "
            f"{v['code_page']}, kVersionStrings, {len(v['strings'])},",
            "};",
            "",
        ]
    if res.dialogs or res.version:
        lines += [
            "// A blob whose bytes are one object of this table.",
            "template <typename T>",
            "ResourceBlob Object(const char* name, const char* type, const T& object) {",
            "    return {name, type, reinterpret_cast<const BYTE*>(&object), "
            "static_cast<DWORD>(sizeof object)};",
            "}",
            "",
        ]
    if symbols:
        lines += [
            "// A blob assembled from a file: its bytes in read-only data, never copied.",
            "ResourceBlob Embedded(const char* name, const char* type, const unsigned char* begin,",
            "                      const unsigned char* end) {",
            "    return {name, type, begin, static_cast<DWORD>(end - begin)};",
            "}",
            "",
        ]
    lines += [
        "}  // namespace",
        "",
        f"ResourceModule& {name}Resources() {{",
        "    static ResourceModule* module = new ResourceModule(",
        "        {",
    ]
    for number, text in sorted(res.texts.items()):
        lines.append(f"            {{{number}, {cpp_literal(text, ' ' * 17)}sv}},")
    lines += ["        },", "        {"]
    for (kind, key), symbol in symbols.items():
        resource_name = key if kind == "CUSTOM" else f"#{key}"
        lines.append(f'            Embedded("{resource_name}", "{kind}", {symbol}, {symbol}_end),')
    for number in sorted(res.dialogs):
        lines.append(f'            Object("#{number}", kDialogResourceType, kDialog{number}),')
    if res.version:
        lines.append("            Object(kVersionResourceName, kVersionResourceType, kVersion),")
    lines += [
        "        });",
        "    return *module;",
        "}",
        "",
        f"HINSTANCE {name}Module() {{ return &{name}Resources(); }}",
        "",
    ]
    return "\n".join(lines)


def assembler_string(path, where):
    if '"' in path or "\\" in path or "\n" in path:
        raise DataError(f"{where}: the file name {path!r} holds a quote, backslash or line end")
    return f'"{path}"'


def linux_assembly(name, files):
    lines = [f"// Generated by cmake/talmo_resources.py; do not edit. {name}'s blobs.",
             f'\t.section .rodata.talmo_{name},"a",@progbits']
    for symbol, path in files:
        lines += ["\t.balign 16", f"\t.globl {symbol}", f"\t.hidden {symbol}", f"{symbol}:",
                  f"\t.incbin {assembler_string(path, 'blob')}",
                  f"\t.globl {symbol}_end", f"\t.hidden {symbol}_end", f"{symbol}_end:"]
    lines.append('\t.section .note.GNU-stack,"",@progbits')
    return "\n".join(lines) + "\n"


def write_linux(res, name, blob_files, out):
    symbols, files = {}, []
    for index, (kind, key, path) in enumerate(
            [("CUSTOM", n, p) for n, p in sorted(blob_files.items())] +
            [("ICON", str(n), p) for n, p in sorted(res.icons.items())]):
        symbol = f"talmo_res_{name}_{index}"
        symbols[(kind, key)] = symbol
        files.append((symbol, os.path.abspath(path)))
    write(out, "module.cpp", linux_module(res, name, symbols))
    write(out, "embedded.S", linux_assembly(name, files))


# ---- output for Windows: a resource script -------------------------------------


def rc_literal(text, indent):
    """A wide windres string of the text's UTF-16 units: \\n, \\r, \\t, a doubled quote,
    and every other unit that is not plain printable ASCII as \\x with exactly four hex
    digits (windres reads no more). Breaks after each LF into adjacent literals, which
    windres joins."""
    named = {"\n": "\\n", "\r": "\\r", "\t": "\\t", '"': '""', "\\": "\\\\"}
    out, piece = [], ""
    for ch in text:
        piece += named.get(ch) or (ch if 0x20 <= ord(ch) < 0x7F else f"\\x{ord(ch):04x}")
        if ch == "\n":
            out.append(f'L"{piece}"')
            piece = ""
    if piece or not out:
        out.append(f'L"{piece}"')
    return ("\n" + indent).join(out)


def rc_file_name(path, where):
    path = os.path.abspath(path).replace(os.sep, "/")
    if '"' in path or "\\" in path or "\n" in path:
        raise DataError(f"{where}: the file name {path!r} holds a quote, backslash or line end")
    return f'"{path}"'


def rc_style(names_, defaults=()):
    """Style names joined; the names that windres adds on its own are taken away
    again with NOT when the data leaves them out."""
    terms = list(names_) + [f"NOT {d}" for d in defaults if d not in names_]
    return " | ".join(terms) if terms else "0"


def windows_script(res, name, blob_files, icon_files):
    lines = [
        f"// Generated by cmake/talmo_resources.py; do not edit. {name}'s resources.",
        "//",
        "// Blob names and their type stand unquoted (windres would join a quoted name to",
        "// the file name before it), so they come before <windows.h>, and no macro of the",
        "// compiler's own may stand in their place.",
        "#undef CUSTOM",
    ]
    lines += [f"#undef {n}" for n in sorted(blob_files)]
    for blob, path in sorted(blob_files.items()):
        lines.append(f"{blob} CUSTOM {rc_file_name(path, f'blobs.{blob}')}")
    if res.texts:
        lines += ["", "STRINGTABLE", "BEGIN"]
        for number, text in sorted(res.texts.items()):
            lines.append(f"    {number}, {rc_literal(text, ' ' * (6 + len(str(number))))}")
        lines.append("END")
    for number, path in sorted(icon_files.items()):
        lines.append(f"\n{number} ICON {rc_file_name(path, f'icons.{number}')}")
    if res.dialogs or res.version:
        lines += ["", "#include <windows.h>"]
    for number, d in sorted(res.dialogs.items()):
        size, face, weight, italic, charset = d["font"]
        lines += [
            "",
            f"{number} DIALOGEX {d['at'][0]}, {d['at'][1]}, {d['size'][0]}, {d['size'][1]}",
            f"STYLE {rc_style(d['style'])}",
        ]
        if d["ex_style"]:
            lines.append(f"EXSTYLE {rc_style(d['ex_style'])}")
        if d["caption"]:
            lines.append(f"CAPTION {rc_literal(d['caption'], '')}")
        lines += [f"FONT {size}, {rc_literal(face, '')}, {weight}, {int(italic)}, {charset}",
                  "BEGIN"]
        for c in d["controls"]:
            # windres gives every CONTROL WS_CHILD and WS_VISIBLE.
            line = (f"    CONTROL {rc_literal(c['text'], '')}, {c['id']}, "
                    f"0x{CONTROL_CLASSES[c['class']]:04X} /* {c['class']} */, "
                    f"{rc_style(c['style'], ('WS_VISIBLE',))}, {c['at'][0]}, {c['at'][1]}, "
                    f"{c['size'][0]}, {c['size'][1]}")
            if c["ex_style"]:
                line += f", {rc_style(c['ex_style'])}"
            lines.append(line)
        lines.append("END")
    if res.version:
        v = res.version
        block = f"{v['language']:04X}{v['code_page']:04X}"
        lines += [
            "",
            "1 VERSIONINFO",
            f"FILEVERSION {','.join(map(str, v['file_version']))}",
            f"PRODUCTVERSION {','.join(map(str, v['product_version']))}",
            "FILEFLAGSMASK VS_FFI_FILEFLAGSMASK",
            "FILEFLAGS 0",
            "FILEOS VOS_NT_WINDOWS32",
            "FILETYPE VFT_APP",
            "FILESUBTYPE VFT2_UNKNOWN",
            "BEGIN",
            '    BLOCK "StringFileInfo"',
            "    BEGIN",
            f'        BLOCK "{block}"',
            "        BEGIN",
        ]
        for key, value in v["strings"]:
            lines.append(f"            VALUE {rc_literal(key, '')}, {rc_literal(value, '')}")
        lines += [
            "        END",
            "    END",
            '    BLOCK "VarFileInfo"',
            "    BEGIN",
            f'        VALUE "Translation", 0x{v["language"]:04X}, {v["code_page"]}',
            "    END",
            "END",
        ]
    return "\n".join(lines) + "\n"


def windows_module(name):
    return "\n".join([
        f"// Generated by cmake/talmo_resources.py; do not edit. {name}'s resources are",
        "// in the resource section of the executable that carries them.",
        "#include <windows.h>",
        "",
        f"HINSTANCE {name}Module();",
        f"HINSTANCE {name}Module() {{ return GetModuleHandleA(nullptr); }}",
        "",
    ])


def write_windows(res, name, blob_files, out):
    icon_files = {}
    for number, path in sorted(res.icons.items()):
        icon_files[number] = os.path.join(out, f"icon_{number}.ico")
        write(out, f"icon_{number}.ico", make_ico(path, f"icons.{number}"))
    write(out, "resources.rc", windows_script(res, name, blob_files, icon_files))
    write(out, "module.cpp", windows_module(name))


# ---- driver --------------------------------------------------------------------


def outputs(res, host):
    if host == "linux":
        return ["module.cpp", "embedded.S"]
    return ["module.cpp", "resources.rc"] + [f"icon_{n}.ico" for n in sorted(res.icons)]


def write(out, file_name, content):
    os.makedirs(out, exist_ok=True)
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(os.path.join(out, file_name), mode, **({} if mode == "wb" else
                                                    {"encoding": "ascii", "newline": "\n"})) as f:
        f.write(content)


def cmake_list(values):
    return ";".join(v.replace("\\", "/").replace(";", "\\;") for v in values)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--host", required=True, choices=("linux", "windows"))
    parser.add_argument("--payload-dir")
    parser.add_argument("--input", action="append", default=[], metavar="KEY=FILE")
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
            write(os.path.dirname(os.path.abspath(args.list)), os.path.basename(args.list),
                  f"set(talmo_resource_sources \"{cmake_list(res.files)}\")\n"
                  f"set(talmo_resource_outputs \"{cmake_list(outputs(res, args.host))}\")\n")
            return 0
        if not args.name or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", args.name):
            raise DataError(f"{where}: --name must be a C++ name")
        blob_files = bind_inputs(res, inputs, where, check_files=True)
        (write_linux if args.host == "linux" else write_windows)(res, args.name, blob_files,
                                                                 args.out)
        return 0
    except DataError as e:
        print(e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
