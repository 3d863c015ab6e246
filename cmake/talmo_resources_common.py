"""What every part of the resource generator shares: the code page of the texts, the
predefined control classes, the error that refuses the data, a file name quoted for
the tools that embed the file, and the writing of an output file."""
import os

CODE_PAGE = "cp1252"
# The predefined control classes and their numbers, which a template stores in place
# of the name (windres would store a quoted name as text).
CONTROL_CLASSES = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82, "LISTBOX": 0x83,
                   "SCROLLBAR": 0x84, "COMBOBOX": 0x85}


class DataError(Exception):
    pass


def quoted_file_name(path, where):
    """The path in double quotes, as the assembler's .incbin and windres take a file
    name; one that holds a quote, backslash or line end, which neither can take, is
    refused."""
    if '"' in path or "\\" in path or "\n" in path:
        raise DataError(f"{where}: the file name {path!r} holds a quote, backslash or line end")
    return f'"{path}"'


def write(out, file_name, content):
    os.makedirs(out, exist_ok=True)
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(os.path.join(out, file_name), mode, **({} if mode == "wb" else
                                                    {"encoding": "ascii", "newline": "\n"})) as f:
        f.write(content)
