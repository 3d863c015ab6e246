"""The part of a SQL Server database that the update tool's statements touch: the
constraints it drops and the stored procedures it drops and creates, with SQL
Server's error numbers, states, severities and texts when a statement fails.

It plays the same catalogue as the project's test ODBC driver (tests/odbc_driver)
and keeps it in the same state file, so that either peer can take up a database
that the other left. Names compare without regard to case, as under SQL Server's
default collation.
"""

import os

WHITESPACE = " \t\n\v\f\r"
SEPARATORS = WHITESPACE + "(),;"


class Record:
    """One message as the server sends it in an ERROR or INFO token."""

    def __init__(self, number, state, severity, text, procedure=""):
        self.number = number
        self.state = state
        self.severity = severity
        self.text = text
        self.procedure = procedure

    def __eq__(self, other):
        return vars(self) == vars(other)

    def __repr__(self):
        return "Record(%r)" % vars(self)


def lower(text):
    """ASCII lower case, as the C library's tolower in the C locale."""
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def words(statement):
    """The statement's words, comments left out ("/* ... */" and "-- ..." to the line end)."""
    out, word = [], []

    def flush():
        if word:
            out.append("".join(word))
            word.clear()

    i = 0
    while i < len(statement):
        if statement.startswith("/*", i):
            flush()
            end = statement.find("*/", i + 2)
            i = len(statement) if end < 0 else end + 2
            continue
        if statement.startswith("--", i):
            flush()
            end = statement.find("\n", i)
            i = len(statement) if end < 0 else end
            continue
        c = statement[i]
        if c in SEPARATORS:
            flush()
        else:
            word.append(c)
        i += 1
    flush()
    return out


def _is(ws, at, word):
    return at < len(ws) and lower(ws[at]) == word


class Catalogue:
    def __init__(self, constraints=(), procedures=()):
        self.constraints = set(constraints)  # "table.constraint", lower case
        self.procedures = set(procedures)  # lower case

    @classmethod
    def fresh(cls, procedures):
        """A fresh database: constraint asID9 on component_criticality, asID14 on
        conn_components, and the given procedures."""
        return cls({"component_criticality.asid9", "conn_components.asid14"},
                   {lower(name) for name in procedures})

    def copy(self):
        return Catalogue(self.constraints, self.procedures)

    @classmethod
    def load(cls, path):
        """The catalogue kept in a state file; None when it is missing or unreadable."""
        try:
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                tokens = f.read().split()
        except OSError:
            return None
        catalogue = cls()
        for kind, name in zip(tokens[0::2], tokens[1::2]):
            if kind == "constraint":
                catalogue.constraints.add(name)
            elif kind == "procedure":
                catalogue.procedures.add(name)
        return catalogue

    def save(self, path):
        """Writes the state aside and renames it over the file, so that a reader sees
        the catalogue as it was before or after, never cut. False on failure."""
        text = "".join("constraint %s\n" % n for n in sorted(self.constraints))
        text += "".join("procedure %s\n" % n for n in sorted(self.procedures))
        aside = "%s.saving.%d" % (path, os.getpid())
        try:
            with open(aside, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
                f.flush()
            os.replace(aside, path)
            return True
        except OSError:
            try:
                os.remove(aside)
            except OSError:
                pass
            return False

    def execute(self, statement):
        """Runs one statement: the records of its failure, or [] on success."""
        ws = words(statement)
        # alter table <table> drop constraint <name>
        if (_is(ws, 0, "alter") and _is(ws, 1, "table") and _is(ws, 3, "drop")
                and _is(ws, 4, "constraint") and len(ws) > 5):
            name = ws[5]
            key = lower(ws[2] + "." + name)
            if key in self.constraints:
                self.constraints.discard(key)
                return []
            return [Record(3728, 1, 16, "'%s' is not a constraint." % name),
                    Record(3727, 0, 16, "Could not drop constraint. See previous errors.")]
        # drop procedure <name>
        if _is(ws, 0, "drop") and (_is(ws, 1, "procedure") or _is(ws, 1, "proc")) and len(ws) > 2:
            name = ws[2]
            if lower(name) in self.procedures:
                self.procedures.discard(lower(name))
                return []
            return [Record(3701, 5, 11,
                           "Cannot drop the procedure '%s', because it does not exist or "
                           "you do not have permission." % name)]
        # create procedure <name> ...: the batch's first statement
        if _is(ws, 0, "create") and (_is(ws, 1, "procedure") or _is(ws, 1, "proc")):
            if len(ws) < 3:
                return [Record(102, 1, 15, "Incorrect syntax near '%s'." % ws[1])]
            name = ws[2]
            if lower(name) in self.procedures:
                return [Record(2714, 3, 16,
                               "There is already an object named '%s' in the database." % name,
                               procedure=name)]
            self.procedures.add(lower(name))
            return []
        return []

    def has_procedure(self, name):
        return lower(name) in self.procedures

    def has_constraint(self, table, name):
        return lower(table + "." + name) in self.constraints
