#!/usr/bin/env python3
"""A server that speaks TDS and plays a SQL Server database for the tests, so that
the real FreeTDS ODBC driver can be put between the update tool and a database
whose behaviour the tests set.

It plays the same catalogue as the project's test ODBC driver (tests/odbc_driver):
constraints and stored procedures, SQL Server's errors when a statement fails,
scripted failures, informational messages and delays, a journal of every
statement and transaction event in the driver's format, and the same state file,
so that a test can run against either peer and a database can pass between them.

Running it
  tds_server.py start <record> [--databases DIR] [--trace]
      starts a server in the background on 127.0.0.1 and a port it picks, and
      returns once it listens, with <record> written as "key=value" lines: port,
      pid, databases (the folder of database files, by default a new one that
      stop removes), log (the server's output) and workdir; a server that the
      record names already is stopped first
  tds_server.py stop <record>
      stops that server, waits for its end and removes what start made
  tds_server.py serve --databases DIR [--port-file FILE] [--trace]
      runs in the foreground until SIGTERM or SIGINT
  --trace writes every request to the server's output.

The wire
  PRELOGIN is answered with encryption not supported, so nothing is encrypted;
  LOGIN7 of TDS 7.1 to 7.4 (answered at the client's version) with the user and
  the password checked; then SQL batches (UCS-2), transaction-manager requests
  and ATTENTION. A good login gets what SQL Server sends (database, collation,
  language and packet-size changes, messages 5701 and 5703, LOGINACK). Every
  connection has a thread of its own.

Databases
  The database that a login names (LOGIN7's database; odbc.ini's Database for
  FreeTDS) is configured by the file <databases>/<name>.ini, read at each login,
  of "Key = Value" lines with the keys of the test driver's data sources:

  User, Password   the login that is accepted (no User: any login); a wrong one
                   gets error 18456, severity 14, "Login failed for user '<user>'."
                   and the connection is closed
  Journal          a file to which every statement is appended as received
                   ("-- statement <bytes>\\n", the text in UTF-8, "\\n"), and one
                   line per transaction event: "-- autocommit off\\n",
                   "-- autocommit on\\n", "-- commit\\n", "-- rollback\\n"
  State            a file that keeps the catalogue between connections, in the
                   test driver's format; without it the catalogue lives as long as
                   the server. It is written after each statement outside a
                   transaction and at each commit
  Procedures       procedures that a fresh catalogue holds, separated by commas
  Fail<n>          a batch holding this text fails, not run, with the records
  Fail<n>.Record<m>  given here (as errors of severity 16)
  Info<n>          a batch holding this text runs and succeeds with these
  Info<n>.Record<m>  informational records (as messages of severity 0)
  Delay<n>         a batch holding this text is journalled, then waits this many
  Delay<n>.Milliseconds  milliseconds before it runs; an ATTENTION in the
                   meantime cancels it, not run
  ConnectInfo<n>   informational messages of every login
  ConnectError<n>  records with which every login fails, whatever its user
  HoldLogin        (any value) a login gets no answer at all, as from a server that
                   accepts a connection and hangs: the server reads the LOGIN7 and
                   waits until the client gives up and closes the connection
  CommitError<n>   records with which every commit fails; the transaction stays
                   open
  RequestLog       a file to which every request is appended as it arrives, in
                   the journal's format: each SQL batch as a statement (the
                   transaction batches too), each transaction-manager request as
                   "-- TM_BEGIN_XACT", "-- TM_COMMIT_XACT", "-- TM_ROLLBACK_XACT"
                   (with " begin" when it opens the next transaction at once),
                   "-- ATTENTION", and for a held login "-- LOGIN7 held" and, once
                   the client has closed the connection, "-- LOGIN7 given up by the
                   client"

  A record is "SQLSTATE|number|message", as the test driver takes it. On the wire
  the server sends the number and the message; the client's driver derives the
  SQLSTATE from the number, so the first field is not sent. Rules are numbered
  from 1 and read up to the first missing number. A name that is not made of
  letters, digits, "_", "-" and "." gets error 4060, as does a database without
  a file.

Transactions
  With TDS 7.2 and later, transaction-manager requests begin, commit and roll
  back; with 7.1, SQL batches made only of transaction statements ("BEGIN
  TRANSACTION", "IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION", "ROLLBACK", ...)
  do, one level deep. They are journalled as the events the test driver writes
  for the ODBC calls behind them, not as statements, so that the journal is the
  same whatever the TDS version or the peer:
    a begin                                  "-- autocommit off"
    a commit that begins the next one        "-- commit"
    a rollback that begins the next one      "-- rollback"
    a commit that does not                   "-- commit", "-- autocommit on"
    a rollback that does not                 "-- rollback" (when a statement ran
                                             in the transaction), "-- autocommit on"
    the connection ends in a transaction     "-- rollback" (likewise)
  Inside a transaction, statements work on the connection's own copy of the
  catalogue until a commit publishes it. A failed statement leaves the
  transaction open.
"""

import argparse
import os
import re
import select
import shutil
import signal
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tds_wire as wire  # noqa: E402
from catalogue import Catalogue, Record  # noqa: E402

SERVER_NAME = "TALMOTDS"
DATABASE_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.-]{0,127}$")


# --- configuration of a database -------------------------------------------


class DatabaseConfig:
    """The keys of one database file, looked up without regard to case."""

    def __init__(self, name, keys):
        self.name = name
        self._keys = {k.lower(): v for k, v in keys.items()}

    @classmethod
    def read(cls, folder, name):
        """The database's configuration, or None when it has none."""
        if not DATABASE_NAME.match(name):
            return None
        try:
            with open(os.path.join(folder, name + ".ini"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError:
            return None
        keys = {}
        for line in lines:
            line = line.strip()
            if not line or line[0] in "[;#" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
        return cls(name, keys)

    def get(self, key):
        return self._keys.get(key.lower(), "")

    def records(self, prefix, severity):
        """The records of keys <prefix>1, <prefix>2, ... up to the first missing one."""
        out = []
        n = 1
        while True:
            parts = self.get("%s%d" % (prefix, n)).split("|", 2)
            if len(parts) < 3:
                return out
            try:
                number = int(parts[1])
            except ValueError:
                number = 0
            out.append(Record(number, 1, severity, parts[2]))
            n += 1

    def rule(self, kind, statement):
        """The number of the first rule <kind><n> whose text the statement holds."""
        n = 1
        while True:
            match = self.get("%s%d" % (kind, n))
            if not match:
                return None
            if match in statement:
                return n
            n += 1


# --- the server's databases ------------------------------------------------


class Databases:
    """The committed catalogues and the journals, shared by all connections."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self._in_memory = {}  # catalogues of databases without a State file

    def committed(self, config):
        state = config.get("State")
        if state:
            catalogue = Catalogue.load(state)
            if catalogue is not None:
                return catalogue
        elif config.name in self._in_memory:
            return self._in_memory[config.name].copy()
        return Catalogue.fresh([p.strip() for p in config.get("Procedures").split(",")
                                if p.strip()])

    def publish(self, config, catalogue):
        state = config.get("State")
        if not state:
            self._in_memory[config.name] = catalogue.copy()
            return True
        return catalogue.save(state)

    @staticmethod
    def append(path, entry):
        """Adds to a journal; a file that cannot be written is reported in the server's
        output and costs the client nothing (its test may have ended already)."""
        if not path:
            return
        try:
            with open(path, "ab") as f:
                f.write(entry)
        except OSError as e:
            print("tds_server: cannot write %s: %s" % (path, e), file=sys.stderr, flush=True)

    def journal_statement(self, config, text):
        self.append(config.get("Journal"), statement_entry(text))

    def journal_event(self, config, event):
        self.append(config.get("Journal"), b"-- %s\n" % event.encode())

    def log_request(self, config, line, text=None):
        entry = statement_entry(text) if text is not None else b"-- %s\n" % line.encode()
        self.append(config.get("RequestLog") if config else "", entry)


def statement_entry(text):
    raw = text.encode("utf-8", "surrogatepass")
    return b"-- statement %d\n" % len(raw) + raw + b"\n"


# --- transaction statements in SQL batches ---------------------------------

_TRAN_STATEMENT = re.compile(
    r"""\s*(?:
        (?P<begin>BEGIN\s+TRAN(?:SACTION)?\b(?:\s+[A-Za-z_]\w*)?)
      | (?P<guard>IF\s+@@TRANCOUNT\s*>\s*0\s+)?
        (?P<end>COMMIT|ROLLBACK)(?:\s+(?:TRAN(?:SACTION)?|WORK)\b)?
    )\s*;?""", re.IGNORECASE | re.VERBOSE)


def transaction_statements(batch):
    """The batch's statements as ("begin" | "commit" | "rollback", guarded) when it is
    made of transaction statements only, else None. A guarded one is under
    "IF @@TRANCOUNT > 0"."""
    out = []
    pos = 0
    while pos < len(batch):
        if not batch[pos:].strip():
            break
        m = _TRAN_STATEMENT.match(batch, pos)
        if not m or m.end() == pos:
            return None
        if m.group("begin"):
            out.append(("begin", False))
        else:
            out.append((m.group("end").lower(), bool(m.group("guard"))))
        pos = m.end()
    return out or None


# --- one connection --------------------------------------------------------


class Cancelled(Exception):
    """The client sent ATTENTION while its request was waiting."""


class Session:
    """One client connection, served on its own thread."""

    def __init__(self, server, sock):
        self.server = server
        self.databases = server.databases
        self.sock = sock
        self.version = wire.TDS_7_4
        self.packet_size = 4096
        self.config = None
        # Out of automatic commit while in_transaction. The working catalogue is the
        # transaction's own, taken from the committed one by its first statement.
        self.in_transaction = False
        self.working = None
        self.descriptor = 0

    # -- socket --

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("peer closed")
            data += chunk
        return data

    def read_message(self):
        """(type, payload) of the next request, its packets joined."""
        payload = b""
        while True:
            kind, status, length = wire.parse_header(self.recv_exact(wire.HEADER_SIZE))
            payload += self.recv_exact(length - wire.HEADER_SIZE)
            if status & wire.STATUS_EOM:
                return kind, payload

    def send(self, tokens):
        self.sock.sendall(wire.packets(wire.REPLY, tokens, self.packet_size))

    def reply(self, records, status=None):
        """The records' tokens and a DONE: an error status when any record is an error."""
        if status is None:
            status = wire.DONE_ERROR if any(r.severity > 10 for r in records) else 0
        self.send(b"".join(self.message(r) for r in records)
                  + wire.done(status, self.version))

    def message(self, record):
        return wire.message(record.number, record.state, record.severity, record.text,
                            SERVER_NAME, record.procedure, 1, self.version)

    def trace(self, text):
        self.server.trace(text)

    # -- life --

    def run(self):
        try:
            if self.handshake():
                while True:
                    self.serve_one()
        except ConnectionError:
            self.trace("connection closed by the client")
        except (wire.ProtocolError, OSError, UnicodeError, struct.error) as e:
            print("tds_server: connection ends: %r" % e, file=sys.stderr, flush=True)
        finally:
            self.drop_transaction()
            try:
                self.sock.close()
            except OSError:
                pass

    def drop_transaction(self):
        """A connection that ends inside a transaction loses its work."""
        if self.config is None:
            return
        with self.databases.lock:
            if self.working is not None:
                self.databases.journal_event(self.config, "rollback")
            self.working = None
            self.in_transaction = False

    def handshake(self):
        kind, payload = self.read_message()
        if kind == wire.PRELOGIN:
            options = wire.parse_prelogin(payload)
            self.trace("PRELOGIN %r" % {k: v.hex() for k, v in options.items()})
            self.send(wire.prelogin_reply())
            kind, payload = self.read_message()
        if kind != wire.LOGIN7:
            raise wire.ProtocolError("expected LOGIN7, got packet type %#x" % kind)
        return self.login(wire.parse_login7(payload))

    def login(self, login):
        """Answers LOGIN7; False when the login failed and the connection is to close."""
        self.trace("LOGIN7 version %#x user %r database %r packet %d extensions %s" % (
            login.tds_version, login.user, login.database, login.packet_size,
            login.wants_extensions))
        version = wire.negotiated_version(login.tds_version)
        if version is None:
            raise wire.ProtocolError("TDS version %#x not served" % login.tds_version)
        self.version = version
        if login.packet_size >= 512:
            self.packet_size = min(login.packet_size, 32767)
        database = login.database or "master"
        config = DatabaseConfig.read(self.databases.folder, database)
        if config is not None and config.get("HoldLogin"):
            self.hold(config)
            return False
        failure = self.login_failure(login, database, config)
        if failure:
            self.reply(failure, wire.DONE_ERROR)
            return False
        self.config = config
        # What SQL Server says to every login, then the scripted messages.
        tokens = [
            wire.envchange_text(wire.ENV_DATABASE, database, "master"),
            self.message(Record(5701, 2, 0, "Changed database context to '%s'." % database)),
            wire.envchange(wire.ENV_COLLATION, wire.b_varbyte(wire.DEFAULT_COLLATION), b"\x00"),
            wire.envchange_text(wire.ENV_LANGUAGE, "us_english", ""),
            self.message(Record(5703, 1, 0, "Changed language setting to us_english.")),
        ]
        tokens += [self.message(r) for r in config.records("ConnectInfo", 0)]
        tokens.append(wire.loginack(self.version, SERVER_NAME))
        tokens.append(wire.envchange_text(wire.ENV_PACKET_SIZE, str(self.packet_size),
                                          str(self.packet_size)))
        if login.wants_extensions:
            tokens.append(wire.featureextack())
        tokens.append(wire.done(0, self.version))
        self.send(b"".join(tokens))
        return True

    def hold(self, config):
        """Answers nothing, as a server that hangs: waits until the client goes."""
        with self.databases.lock:
            self.databases.log_request(config, "LOGIN7 held")
        while self.sock.recv(4096):
            pass
        with self.databases.lock:
            self.databases.log_request(config, "LOGIN7 given up by the client")

    @staticmethod
    def login_failure(login, database, config):
        if config is None:
            return [Record(4060, 1, 11, 'Cannot open database "%s" requested by the login. '
                                        "The login failed." % database),
                    Record(18456, 1, 14, "Login failed for user '%s'." % login.user)]
        scripted = config.records("ConnectError", 14)
        if scripted:
            return scripted
        user = config.get("User")
        if user and (login.user != user or login.password != config.get("Password")):
            return [Record(18456, 1, 14, "Login failed for user '%s'." % login.user)]
        return None

    # -- requests --

    def serve_one(self):
        kind, payload = self.read_message()
        if kind == wire.SQL_BATCH:
            self.batch(wire.parse_sql_batch(payload, self.version))
        elif kind == wire.TRANSACTION_MANAGER:
            self.transaction_request(wire.parse_transaction_request(payload, self.version))
        elif kind == wire.ATTENTION:
            # Nothing runs: the acknowledgement is all there is to send.
            self.log_request("ATTENTION")
            self.send(wire.done(wire.DONE_ATTN, self.version))
        else:
            self.trace("request type %#x refused" % kind)
            self.reply([Record(4002, 1, 16, "The incoming tabular data stream (TDS) protocol "
                                            "stream is incorrect.")])

    def log_request(self, line, text=None):
        self.trace("%s %r" % (line, text) if text is not None else line)
        with self.databases.lock:
            self.databases.log_request(self.config, line, text)

    def batch(self, text):
        self.log_request("batch", text)
        control = transaction_statements(text)
        if control is not None:
            self.transaction_batch(control)
            return
        with self.databases.lock:
            self.databases.journal_statement(self.config, text)
        try:
            self.delay(text)
        except Cancelled:
            self.send(wire.done(wire.DONE_ATTN, self.version))
            return
        rule = self.config.rule("Fail", text)
        if rule is not None:
            self.reply(self.config.records("Fail%d.Record" % rule, 16), wire.DONE_ERROR)
            return
        informs = self.config.rule("Info", text)
        with self.databases.lock:
            records = self.run_on_catalogue(text)
        if not records and informs is not None:
            records = self.config.records("Info%d.Record" % informs, 0)
        self.reply(records)

    def run_on_catalogue(self, text):
        if self.in_transaction:
            if self.working is None:
                self.working = self.databases.committed(self.config)
            return self.working.execute(text)
        catalogue = self.databases.committed(self.config)
        records = catalogue.execute(text)
        if not records:
            self.databases.publish(self.config, catalogue)
        return records

    def delay(self, text):
        """Waits as the first matching Delay rule says, watching for ATTENTION."""
        rule = self.config.rule("Delay", text)
        if rule is None:
            return
        try:
            wait = int(self.config.get("Delay%d.Milliseconds" % rule)) / 1000.0
        except ValueError:
            wait = 0.0
        deadline = time.monotonic() + wait
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            readable, _, _ = select.select([self.sock], [], [], left)
            if readable:
                kind, _ = self.read_message()
                if kind != wire.ATTENTION:
                    raise wire.ProtocolError("request type %#x during a request" % kind)
                self.log_request("ATTENTION")
                raise Cancelled()

    # -- transactions --

    def transaction_request(self, request):
        names = {wire.TM_BEGIN_XACT: "TM_BEGIN_XACT", wire.TM_COMMIT_XACT: "TM_COMMIT_XACT",
                 wire.TM_ROLLBACK_XACT: "TM_ROLLBACK_XACT"}
        name = names.get(request.kind, "TM request %d" % request.kind)
        self.log_request(name + (" begin" if request.begins_new else ""))
        with self.databases.lock:
            if request.kind == wire.TM_BEGIN_XACT:
                tokens, records = self.begin(), []
            elif request.kind in names:
                commit = request.kind == wire.TM_COMMIT_XACT
                tokens, records = self.end(commit, request.begins_new)
            else:
                tokens, records = b"", [Record(
                    3933, 1, 16, "Transaction request %d is not supported." % request.kind)]
        self.send(tokens + b"".join(self.message(r) for r in records)
                  + wire.done(wire.DONE_ERROR if records else 0, self.version))

    def transaction_batch(self, statements):
        """BEGIN TRANSACTION, COMMIT and ROLLBACK sent as a batch; an end followed by a
        BEGIN in the same batch goes straight on to the next transaction."""
        tokens, records = b"", []
        with self.databases.lock:
            index = 0
            while index < len(statements):
                statement, guarded = statements[index]
                index += 1
                if statement == "begin":
                    tokens += self.begin()
                    continue
                if guarded and not self.in_transaction:
                    continue
                begins_new = index < len(statements) and statements[index][0] == "begin"
                part, refusal = self.end(statement == "commit", begins_new)
                tokens += part
                records += refusal
                if begins_new and not refusal:
                    index += 1
        self.send(tokens + b"".join(self.message(r) for r in records)
                  + wire.done(wire.DONE_ERROR if records else 0, self.version))

    def begin(self):
        """Opens a transaction, leaving automatic commit; its ENVCHANGE token."""
        if self.in_transaction:
            return b""  # one level: a second BEGIN changes nothing
        self.in_transaction = True
        self.descriptor += 1
        self.databases.journal_event(self.config, "autocommit off")
        return self.transaction_envchange(wire.ENV_BEGIN_TRAN)

    def end(self, commit, begins_new):
        """(tokens, refusal records) of a commit or a rollback. Unless it goes on to a
        new transaction, the connection is back under automatic commit. A rollback
        that the client asked for while staying in transactions is journalled even
        with nothing to undo, as the test driver journals SQLEndTran."""
        if not self.in_transaction:
            word = "COMMIT" if commit else "ROLLBACK"
            return b"", [Record(3902 if commit else 3903, 1, 16,
                                "The %s TRANSACTION request has no corresponding BEGIN "
                                "TRANSACTION." % word)]
        if commit:
            refusal = self.config.records("CommitError", 16)
            if refusal:
                return b"", refusal
            if self.working is not None and not self.databases.publish(self.config,
                                                                        self.working):
                return b"", [Record(3930, 1, 16, "The state could not be saved.")]
            self.databases.journal_event(self.config, "commit")
        elif self.working is not None or begins_new:
            self.databases.journal_event(self.config, "rollback")
        self.working = None
        tokens = self.transaction_envchange(wire.ENV_COMMIT_TRAN if commit
                                            else wire.ENV_ROLLBACK_TRAN)
        self.in_transaction = False
        if begins_new:
            self.in_transaction = True
            self.descriptor += 1
            tokens += self.transaction_envchange(wire.ENV_BEGIN_TRAN)
        else:
            self.databases.journal_event(self.config, "autocommit on")
        return tokens, []

    def transaction_envchange(self, kind):
        """The ENVCHANGE that tells a client of TDS 7.2 or later its transaction."""
        if self.version < wire.TDS_7_2:
            return b""
        value = wire.b_varbyte(struct.pack("<Q", self.descriptor))
        if kind == wire.ENV_BEGIN_TRAN:
            return wire.envchange(kind, value, b"\x00")
        return wire.envchange(kind, b"\x00", value)


# --- the server ------------------------------------------------------------


class Server:
    def __init__(self, databases_folder, trace_to=None):
        self.databases = Databases(databases_folder)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self._trace_to = trace_to
        self._trace_lock = threading.Lock()

    def trace(self, text):
        if self._trace_to is None:
            return
        with self._trace_lock:
            self._trace_to.write("[%s] %s\n" % (threading.current_thread().name, text))
            self._trace_to.flush()

    def serve_forever(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return  # the listener was closed: the server stops
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=Session(self, sock).run, daemon=True).start()

    def close(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the thread in accept
        except OSError:
            pass
        self.listener.close()


def serve(databases, port_file=None, trace=False, ready=None):
    """Runs a server until SIGTERM or SIGINT; tells its port through port_file and
    through the file descriptor ready, if given."""
    server = Server(databases, sys.stderr if trace else None)
    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())
    threading.Thread(target=server.serve_forever, daemon=True).start()
    if port_file:
        write_atomically(port_file, "%d\n" % server.port)
    if ready is not None:
        os.write(ready, b"%d\n" % server.port)
        os.close(ready)
    stop.wait()
    server.close()


def write_atomically(path, text):
    aside = "%s.%d" % (path, os.getpid())
    with open(aside, "w") as f:
        f.write(text)
    os.replace(aside, path)


# --- start and stop --------------------------------------------------------


def read_record(path):
    record = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            record[key] = value
    return record


def start(record_path, databases, trace):
    stop(record_path)  # a server that the record still names makes way
    workdir = tempfile.mkdtemp(prefix="talmo-tds-")
    if databases is None:
        databases = os.path.join(workdir, "databases")
        os.mkdir(databases)
    log = os.path.join(workdir, "server.log")
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        # The server: its own session, its streams on its log, never on the caller's
        # (a test runner waits for every holder of its pipes).
        os.close(ready_read)
        os.setsid()
        null = os.open(os.devnull, os.O_RDONLY)
        out = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.dup2(null, 0)
        os.dup2(out, 1)
        os.dup2(out, 2)
        code = 0
        try:
            serve(databases, trace=trace, ready=ready_write)
        except BaseException as e:  # noqa: BLE001 - the log is the only witness
            print("tds_server: %r" % e, file=sys.stderr)
            code = 1
        os._exit(code)
    os.close(ready_write)
    with os.fdopen(ready_read, "rb") as ready:
        port = ready.read().strip()
    if not port:
        with open(log, errors="replace") as f:
            sys.stderr.write(f.read())
        print("tds_server: the server did not start", file=sys.stderr)
        shutil.rmtree(workdir, ignore_errors=True)
        return 1
    write_atomically(record_path, "port=%s\npid=%d\ndatabases=%s\nlog=%s\nworkdir=%s\n" % (
        port.decode(), pid, databases, log, workdir))
    return 0


def stop(record_path):
    if not os.path.exists(record_path):
        return 0
    record = read_record(record_path)
    pid = int(record.get("pid", "0"))
    if pid > 0:
        wait_for_end(pid)
    workdir = record.get("workdir", "")
    if os.path.basename(workdir).startswith("talmo-tds-"):
        shutil.rmtree(workdir, ignore_errors=True)
    os.remove(record_path)
    return 0


def wait_for_end(pid):
    """Sends SIGTERM and waits until the process has ended; a process of that number
    that is not this server (it ended, and the number went to another) is left alone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if os.path.basename(__file__).encode() not in f.read():
                return
    except OSError:
        return
    try:
        handle = os.pidfd_open(pid)
    except (OSError, AttributeError):
        handle = None
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    if handle is not None:
        select.select([handle], [], [], 30)
        os.close(handle)
        return
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)


def main(argv):
    parser = argparse.ArgumentParser(description="A TDS server that plays a SQL Server "
                                                 "database for the tests.")
    sub = parser.add_subparsers(dest="action", required=True)
    p_start = sub.add_parser("start")
    p_start.add_argument("record")
    p_start.add_argument("--databases")
    p_start.add_argument("--trace", action="store_true")
    p_stop = sub.add_parser("stop")
    p_stop.add_argument("record")
    p_serve = sub.add_parser("serve")
    p_serve.add_argument("--databases", required=True)
    p_serve.add_argument("--port-file")
    p_serve.add_argument("--trace", action="store_true")
    args = parser.parse_args(argv)
    if args.action == "start":
        return start(args.record, args.databases, args.trace)
    if args.action == "stop":
        return stop(args.record)
    serve(args.databases, args.port_file, args.trace)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
