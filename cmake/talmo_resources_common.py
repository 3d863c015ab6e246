"""What every part of the resource generator shares: the code page of the texts, the
predefined control classes, the error that refuses the data, and the writing of an
output file."""
import os

CODE_PAGE = "cp1252"
# The predefined control classes and their numbers, which a template stores in place
# of the name (windres would store a quoted name as text).
CONTROL_CLASSES = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82, "LISTBOX": 0x83,
                   "SCROLLBAR": 0x84, "COMBOBOX": 0x85}


class DataError(Exception):
    pass


def write(out, file_name, content):
    os.makedirs(out, exist_ok=True)
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(os.path.join(out, file_name), mode, **({} if mode == "wb" else
                                                    {"encoding": "ascii", "newline": "\n"})) as f:
        f.write(content)
