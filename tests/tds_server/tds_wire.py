"""The bytes of the TDS protocol that the test server reads and writes: packets,
the PRELOGIN and LOGIN7 requests, SQL batches and transaction-manager requests,
and the server's tokens (ENVCHANGE, INFO, ERROR, LOGINACK, FEATUREEXTACK, DONE).

Everything here is pure: bytes in, values out, so that the packet handling can be
tested without a socket.
"""

import struct

# Packet types.
SQL_BATCH = 0x01
RPC = 0x03
REPLY = 0x04
ATTENTION = 0x06
TRANSACTION_MANAGER = 0x0E
LOGIN7 = 0x10
PRELOGIN = 0x12

STATUS_EOM = 0x01
HEADER_SIZE = 8

# TDS versions as LOGIN7 carries them (little-endian there, big-endian in LOGINACK).
TDS_7_1 = 0x71000001
TDS_7_2 = 0x72090002
TDS_7_3A = 0x730A0003
TDS_7_3B = 0x730B0003
TDS_7_4 = 0x74000004

# Transaction-manager request types.
TM_BEGIN_XACT = 5
TM_COMMIT_XACT = 7
TM_ROLLBACK_XACT = 8

# DONE status bits.
DONE_FINAL = 0x0000
DONE_ERROR = 0x0002
DONE_ATTN = 0x0020

# PRELOGIN options.
PL_VERSION = 0x00
PL_ENCRYPTION = 0x01
PL_INSTOPT = 0x02
PL_THREADID = 0x03
PL_MARS = 0x04
PL_TERMINATOR = 0xFF
ENCRYPT_OFF = 0x00
ENCRYPT_ON = 0x01
ENCRYPT_NOT_SUP = 0x02
ENCRYPT_REQ = 0x03

# ENVCHANGE types.
ENV_DATABASE = 1
ENV_LANGUAGE = 2
ENV_PACKET_SIZE = 4
ENV_COLLATION = 7
ENV_BEGIN_TRAN = 8
ENV_COMMIT_TRAN = 9
ENV_ROLLBACK_TRAN = 10

# Latin1_General, case-insensitive, accent-sensitive: SQL Server's usual default.
DEFAULT_COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])


class ProtocolError(Exception):
    """The peer sent something that is not TDS as this server speaks it."""


# --- packets ---------------------------------------------------------------


def parse_header(header):
    """(type, status, length) of an 8-byte packet header."""
    if len(header) != HEADER_SIZE:
        raise ProtocolError("short packet header")
    kind, status, length = struct.unpack(">BBH", header[:4])
    if length < HEADER_SIZE:
        raise ProtocolError("packet length %d below its header" % length)
    return kind, status, length


def packets(kind, payload, packet_size, spid=0):
    """The payload cut into packets of at most packet_size bytes, the last marked EOM."""
    room = packet_size - HEADER_SIZE
    if room <= 0:
        raise ValueError("packet size %d leaves no room" % packet_size)
    chunks = [payload[i:i + room] for i in range(0, len(payload), room)] or [b""]
    out = []
    for number, chunk in enumerate(chunks, start=1):
        status = STATUS_EOM if number == len(chunks) else 0
        header = struct.pack(">BBHHBB", kind, status, HEADER_SIZE + len(chunk), spid,
                             number % 256, 0)
        out.append(header + chunk)
    return b"".join(out)


# --- PRELOGIN --------------------------------------------------------------


def parse_prelogin(payload):
    """The client's PRELOGIN options as {option: bytes}."""
    options = {}
    pos = 0
    while True:
        if pos >= len(payload):
            raise ProtocolError("PRELOGIN without terminator")
        option = payload[pos]
        if option == PL_TERMINATOR:
            return options
        if pos + 5 > len(payload):
            raise ProtocolError("PRELOGIN option cut short")
        offset, length = struct.unpack(">HH", payload[pos + 1:pos + 5])
        if offset + length > len(payload):
            raise ProtocolError("PRELOGIN option %d outside the packet" % option)
        options[option] = payload[offset:offset + length]
        pos += 5


def prelogin_reply(server_version=(15, 0, 2000)):
    """The server's PRELOGIN answer: its version, no encryption, no MARS."""
    major, minor, build = server_version
    fields = [
        (PL_VERSION, struct.pack(">BBHH", major, minor, build, 0)),
        (PL_ENCRYPTION, bytes([ENCRYPT_NOT_SUP])),
        (PL_INSTOPT, b"\x00"),
        (PL_THREADID, b""),
        (PL_MARS, b"\x00"),
    ]
    offset = len(fields) * 5 + 1
    table, data = b"", b""
    for option, value in fields:
        table += struct.pack(">BHH", option, offset + len(data), len(value))
        data += value
    return table + bytes([PL_TERMINATOR]) + data


# --- LOGIN7 ----------------------------------------------------------------


def decode_password(raw):
    """LOGIN7 scrambles each password byte: nibbles swapped, then XOR 0xA5."""
    out = bytearray()
    for b in raw:
        b ^= 0xA5
        out.append(((b << 4) & 0xF0) | (b >> 4))
    return out.decode("utf-16-le", "surrogatepass")


def encode_password(password):
    out = bytearray()
    for b in password.encode("utf-16-le", "surrogatepass"):
        out.append((((b << 4) & 0xF0) | (b >> 4)) ^ 0xA5)
    return bytes(out)


class Login:
    def __init__(self, tds_version, packet_size, user, password, database, app, host,
                 wants_extensions):
        self.tds_version = tds_version
        self.packet_size = packet_size
        self.user = user
        self.password = password
        self.database = database
        self.app = app
        self.host = host
        self.wants_extensions = wants_extensions


# (name, position of its offset/length pair) of the LOGIN7 strings this server reads.
_LOGIN_STRINGS = {"host": 36, "user": 40, "password": 44, "app": 48, "database": 68}
_LOGIN_FIXED = 36


def parse_login7(payload):
    if len(payload) < _LOGIN_FIXED + 36:
        raise ProtocolError("LOGIN7 cut short")
    length, version, packet_size = struct.unpack("<III", payload[:12])
    if length > len(payload):
        raise ProtocolError("LOGIN7 longer than its packet")
    option_flags3 = payload[27]
    strings = {}
    for name, at in _LOGIN_STRINGS.items():
        offset, count = struct.unpack("<HH", payload[at:at + 4])
        raw = payload[offset:offset + 2 * count]
        if offset + 2 * count > len(payload):
            raise ProtocolError("LOGIN7 %s outside the packet" % name)
        strings[name] = (decode_password(raw) if name == "password"
                         else raw.decode("utf-16-le", "surrogatepass"))
    return Login(version, packet_size, strings["user"], strings["password"],
                 strings["database"], strings["app"], strings["host"],
                 wants_extensions=bool(option_flags3 & 0x10) and version >= TDS_7_4)


def build_login7(user, password, database, version=TDS_7_4, packet_size=4096):
    """A LOGIN7 payload, as a client sends it (for the server's own tests)."""
    strings = [("host", "testhost"), ("user", user), ("password", password),
               ("app", "test"), ("server", ""), ("extension", ""), ("library", "test"),
               ("language", ""), ("database", database)]
    fixed = 94
    header = bytearray(fixed)
    data = bytearray()
    for index, (name, text) in enumerate(strings):
        raw = encode_password(text) if name == "password" else text.encode("utf-16-le")
        struct.pack_into("<HH", header, _LOGIN_FIXED + 4 * index, fixed + len(data),
                         len(raw) // 2)
        data += raw
    struct.pack_into("<III", header, 0, fixed + len(data), version, packet_size)
    return bytes(header) + bytes(data)


# --- requests after login --------------------------------------------------


def split_all_headers(payload, tds_version):
    """(transaction descriptor or None, rest) of a request that may begin with
    ALL_HEADERS, which clients send from TDS 7.2 on."""
    if tds_version < TDS_7_2 or len(payload) < 4:
        return None, payload
    total = struct.unpack("<I", payload[:4])[0]
    if total < 4 or total > len(payload):
        raise ProtocolError("ALL_HEADERS length %d does not fit" % total)
    descriptor = None
    pos = 4
    while pos < total:
        if pos + 6 > total:
            raise ProtocolError("ALL_HEADERS entry cut short")
        length, kind = struct.unpack("<IH", payload[pos:pos + 6])
        if length < 6 or pos + length > total:
            raise ProtocolError("ALL_HEADERS entry length %d does not fit" % length)
        if kind == 2 and length >= 14:
            descriptor = struct.unpack("<Q", payload[pos + 6:pos + 14])[0]
        pos += length
    return descriptor, payload[total:]


def parse_sql_batch(payload, tds_version):
    """The batch text of a SQL batch request."""
    _, text = split_all_headers(payload, tds_version)
    if len(text) % 2:
        raise ProtocolError("SQL batch of an odd number of bytes")
    return text.decode("utf-16-le", "surrogatepass")


class TransactionRequest:
    def __init__(self, kind, begins_new):
        self.kind = kind
        self.begins_new = begins_new  # commit or rollback that opens the next transaction


def parse_transaction_request(payload, tds_version):
    _, body = split_all_headers(payload, tds_version)
    if len(body) < 2:
        raise ProtocolError("transaction-manager request cut short")
    kind = struct.unpack("<H", body[:2])[0]
    begins_new = False
    if kind in (TM_COMMIT_XACT, TM_ROLLBACK_XACT):
        # Name (B_VARCHAR), then a flag byte whose bit 0 asks for a new transaction.
        if len(body) >= 3:
            flag_at = 3 + 2 * body[2]
            begins_new = flag_at < len(body) and bool(body[flag_at] & 0x01)
    return TransactionRequest(kind, begins_new)


# --- tokens ----------------------------------------------------------------


def b_varchar(text):
    raw = text.encode("utf-16-le", "surrogatepass")
    return bytes([len(raw) // 2]) + raw


def us_varchar(text):
    raw = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<H", len(raw) // 2) + raw


def b_varbyte(data):
    return bytes([len(data)]) + data


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return struct.pack("<BH", 0xE3, len(body)) + body


def envchange_text(kind, new, old):
    return envchange(kind, b_varchar(new), b_varchar(old))


def message(number, state, severity, text, server, procedure, line, tds_version):
    """An ERROR token (severity above 10) or an INFO token (10 or below)."""
    token = 0xAA if severity > 10 else 0xAB
    line_field = (struct.pack("<I", line) if tds_version >= TDS_7_2
                  else struct.pack("<H", line))
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(text)
            + b_varchar(server) + b_varchar(procedure) + line_field)
    return struct.pack("<BH", token, len(body)) + body


def loginack(tds_version, server_name, server_version=(15, 0, 2000)):
    major, minor, build = server_version
    body = (bytes([1]) + struct.pack(">I", tds_version) + b_varchar(server_name)
            + struct.pack(">BBH", major, minor, build))
    return struct.pack("<BH", 0xAD, len(body)) + body


def featureextack():
    """Acknowledges no feature extension: the client gets what it had without."""
    return b"\xAE\xFF"


def done(status, tds_version, count=0):
    count_field = (struct.pack("<Q", count) if tds_version >= TDS_7_2
                   else struct.pack("<I", count))
    return struct.pack("<BHH", 0xFD, status, 0) + count_field


def negotiated_version(client_version):
    """The version the server answers with: the client's, where this server knows it."""
    known = (TDS_7_1, TDS_7_2, TDS_7_3A, TDS_7_3B, TDS_7_4)
    if client_version in known:
        return client_version
    if client_version > TDS_7_4:
        return TDS_7_4
    return None
