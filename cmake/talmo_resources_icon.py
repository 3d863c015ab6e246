"""The icon: an XPM of at most 16 colours read and checked, and the Windows .ico made
of it."""
import re

from talmo_resources_common import DataError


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
        key, colour_def = line[:cpp], line[cpp:].split()
        if len(colour_def) != 2 or colour_def[0] != "c":
            raise DataError(f"{where}: {path}: colour line '{line}' is not '<key> c <colour>'")
        if colour_def[1].lower() == "none":
            colours[key] = None
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", colour_def[1]):
            colours[key] = tuple(int(colour_def[1][i:i + 2], 16) for i in (1, 3, 5))
        else:
            raise DataError(f"{where}: {path}: colour '{colour_def[1]}' is not None or #RRGGBB")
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
