"""The TDS test server's packet handling, its transaction batches and its catalogue,
without a client driver: requests built here, replies read back token by token."""

import os
import shutil
import socket
import struct
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tds_wire as wire  # noqa: E402
from catalogue import Catalogue, Record, words  # noqa: E402
from tds_server import Server, transaction_statements  # noqa: E402


def read_tokens(payload, version=wire.TDS_7_4):
    """The reply's tokens as (name, details) pairs, for the ones this server sends."""
    tokens = []
    pos = 0
    while pos < len(payload):
        token = payload[pos]
        if token in (0xAA, 0xAB, 0xE3, 0xAD):
            length = struct.unpack("<H", payload[pos + 1:pos + 3])[0]
            body = payload[pos + 3:pos + 3 + length]
            pos += 3 + length
            if token == 0xE3:
                tokens.append(("ENVCHANGE", body[0]))
            elif token == 0xAD:
                tokens.append(("LOGINACK", struct.unpack(">I", body[1:5])[0]))
            else:
                number, state, severity, chars = struct.unpack("<iBBH", body[:8])
                text = body[8:8 + 2 * chars].decode("utf-16-le")
                tokens.append(("ERROR" if token == 0xAA else "INFO",
                               (number, state, severity, text)))
        elif token == 0xAE:
            tokens.append(("FEATUREEXTACK", None))
            pos += 2
        elif token == 0xFD:
            status = struct.unpack("<H", payload[pos + 1:pos + 3])[0]
            tokens.append(("DONE", status))
            pos += 5 + (8 if version >= wire.TDS_7_2 else 4)
        else:
            raise AssertionError("unknown token %#x at %d" % (token, pos))
    return tokens


def messages(tokens):
    return [details for name, details in tokens if name in ("ERROR", "INFO")]


class Packets(unittest.TestCase):
    def test_payload_is_cut_at_the_packet_size_and_joined_again(self):
        for size, packet_size in [(0, 512), (100, 512), (504, 512), (505, 512), (5000, 4096)]:
            payload = bytes(range(256)) * (size // 256) + bytes(size % 256)
            data = wire.packets(wire.REPLY, payload, packet_size)
            joined, pos, number = b"", 0, 0
            while pos < len(data):
                kind, status, length = wire.parse_header(data[pos:pos + 8])
                number += 1
                self.assertEqual(kind, wire.REPLY)
                self.assertLessEqual(length, packet_size)
                self.assertEqual(data[pos + 6], number % 256)
                joined += data[pos + 8:pos + length]
                pos += length
                self.assertEqual(bool(status & wire.STATUS_EOM), pos == len(data), (size, number))
            self.assertEqual(joined, payload, size)

    def test_bad_headers_are_refused(self):
        for header in [b"\x01\x01\x00", b"\x01\x01\x00\x07\x00\x00\x01\x00"]:
            with self.assertRaises(wire.ProtocolError, msg=header):
                wire.parse_header(header)


class Prelogin(unittest.TestCase):
    def test_the_reply_says_encryption_is_not_supported(self):
        options = wire.parse_prelogin(wire.prelogin_reply())
        self.assertEqual(options[wire.PL_ENCRYPTION], bytes([wire.ENCRYPT_NOT_SUP]))
        self.assertEqual(len(options[wire.PL_VERSION]), 6)

    def test_malformed_requests_are_refused(self):
        cases = {
            "no terminator": b"\x00\x00\x06\x00\x01\x00",
            "option outside": b"\x00\x00\x06\x00\x09\xff\x00",
            "cut table": b"\x00\x00",
        }
        for name, payload in cases.items():
            with self.assertRaises(wire.ProtocolError, msg=name):
                wire.parse_prelogin(payload)


class Login7(unittest.TestCase):
    def test_strings_and_the_scrambled_password_are_read(self):
        for version in (wire.TDS_7_1, wire.TDS_7_4):
            login = wire.parse_login7(wire.build_login7("sa", "pä$s wörd", "talmo", version, 8192))
            self.assertEqual((login.user, login.password, login.database, login.tds_version,
                              login.packet_size), ("sa", "pä$s wörd", "talmo", version, 8192))

    def test_malformed_logins_are_refused(self):
        good = wire.build_login7("sa", "secret", "talmo")
        outside = bytearray(good)
        struct.pack_into("<HH", outside, 40, len(good) - 2, 10)  # user runs past the end
        for name, payload in [("cut short", good[:50]), ("string outside", bytes(outside))]:
            with self.assertRaises(wire.ProtocolError, msg=name):
                wire.parse_login7(payload)

    def test_versions(self):
        self.assertEqual(wire.negotiated_version(wire.TDS_7_3B), wire.TDS_7_3B)
        self.assertEqual(wire.negotiated_version(0x75000000), wire.TDS_7_4)
        self.assertIsNone(wire.negotiated_version(0x70000000))


def all_headers(descriptor):
    header = struct.pack("<IHQI", 18, 2, descriptor, 1)
    return struct.pack("<I", 4 + len(header)) + header


class Requests(unittest.TestCase):
    def test_batch_text_follows_the_headers_from_7_2_on(self):
        text = "drop procedure  x\r\n"
        raw = text.encode("utf-16-le")
        self.assertEqual(wire.parse_sql_batch(all_headers(7) + raw, wire.TDS_7_2), text)
        self.assertEqual(wire.parse_sql_batch(raw, wire.TDS_7_1), text)
        self.assertEqual(wire.split_all_headers(all_headers(7) + raw, wire.TDS_7_4)[0], 7)

    def test_bad_headers_are_refused(self):
        for payload in [struct.pack("<I", 400) + b"x" * 10,
                        struct.pack("<IIH", 10, 99, 2)]:
            with self.assertRaises(wire.ProtocolError):
                wire.split_all_headers(payload, wire.TDS_7_4)

    def test_transaction_requests(self):
        cases = [
            (struct.pack("<HB", wire.TM_BEGIN_XACT, 0) + b"\x00", wire.TM_BEGIN_XACT, False),
            (struct.pack("<HBB", wire.TM_COMMIT_XACT, 0, 1) + b"\x00\x00",
             wire.TM_COMMIT_XACT, True),
            (struct.pack("<HBB", wire.TM_ROLLBACK_XACT, 0, 0), wire.TM_ROLLBACK_XACT, False),
            (struct.pack("<HB", wire.TM_ROLLBACK_XACT, 2) + "ab".encode("utf-16-le") + b"\x01",
             wire.TM_ROLLBACK_XACT, True),
        ]
        for body, kind, begins_new in cases:
            request = wire.parse_transaction_request(all_headers(1) + body, wire.TDS_7_4)
            self.assertEqual((request.kind, request.begins_new), (kind, begins_new), body)

    def test_transaction_batches(self):
        cases = {
            "BEGIN TRANSACTION": [("begin", False)],
            "IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION": [("commit", True), ("begin", False)],
            "if @@trancount>0 rollback": [("rollback", True)],
            "commit tran; begin tran named": [("commit", False), ("begin", False)],
            "ROLLBACK WORK": [("rollback", False)],
            "": None,
            "BEGIN TRANSACTION drop procedure x": None,
            "COMMIT; select 1": None,
            "BEGIN TRANSACTIONS": None,
            "commit_all": None,
        }
        for batch, expected in cases.items():
            self.assertEqual(transaction_statements(batch), expected, batch)


class CatalogueStatements(unittest.TestCase):
    def test_words_leave_comments_out(self):
        self.assertEqual(words("/*\nhead \n*/create procedure p(@a int) -- note\nas"),
                         ["create", "procedure", "p", "@a", "int", "as"])

    def test_statements_and_their_failures(self):
        catalogue = Catalogue.fresh(["Save_Component"])
        cases = [
            ("ALTER TABLE component_criticality DROP CONSTRAINT ASID9", []),
            ("alter table component_criticality drop constraint asID9",
             [Record(3728, 1, 16, "'asID9' is not a constraint."),
              Record(3727, 0, 16, "Could not drop constraint. See previous errors.")]),
            ("drop procedure  save_component", []),
            ("drop proc save_component",
             [Record(3701, 5, 11, "Cannot drop the procedure 'save_component', because it "
                                  "does not exist or you do not have permission.")]),
            ("/*\nUpdated Stored Procedure 2.00 \n*/create procedure save_component(@a int)",
             []),
            ("create proc SAVE_COMPONENT as",
             [Record(2714, 3, 16, "There is already an object named 'SAVE_COMPONENT' in the "
                                  "database.", procedure="SAVE_COMPONENT")]),
            ("create procedure", [Record(102, 1, 15, "Incorrect syntax near 'procedure'.")]),
            ("alter table components alter column assessment_obj text", []),
        ]
        for statement, records in cases:
            self.assertEqual(catalogue.execute(statement), records, statement)

    def test_state_file_in_the_test_drivers_format(self):
        folder = tempfile.mkdtemp()
        try:
            path = os.path.join(folder, "db.state")
            catalogue = Catalogue.fresh(["b", "A"])
            self.assertTrue(catalogue.save(path))
            with open(path) as f:
                self.assertEqual(f.read(), "constraint component_criticality.asid9\n"
                                           "constraint conn_components.asid14\n"
                                           "procedure a\nprocedure b\n")
            loaded = Catalogue.load(path)
            self.assertTrue(loaded.has_procedure("B") and loaded.has_constraint(
                "Conn_Components", "asID14"))
            self.assertIsNone(Catalogue.load(os.path.join(folder, "missing")))
        finally:
            shutil.rmtree(folder)


class Served(unittest.TestCase):
    """A server on a thread of this process and raw clients."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.databases = os.path.join(self.folder, "databases")
        os.mkdir(self.databases)
        self.journal = os.path.join(self.folder, "db.journal")
        with open(os.path.join(self.databases, "db.ini"), "w") as f:
            f.write("[db]\nUser = sa\nPassword = secret\nJournal = %s\n" % self.journal)
        self.server = Server(self.databases)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.folder)

    def client(self):
        sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
        self.addCleanup(sock.close)
        return sock

    def assertClosed(self, sock):  # noqa: N802 - unittest's naming
        try:
            self.assertEqual(sock.recv(1), b"", "the connection stays open")
        except ConnectionResetError:
            pass  # closed with bytes of ours unread

    @staticmethod
    def send(sock, kind, payload, packet_size=4096):
        sock.sendall(wire.packets(kind, payload, packet_size))

    @classmethod
    def reply(cls, sock):
        payload = cls.reply_payload(sock)
        return None if payload is None else read_tokens(payload)

    @staticmethod
    def reply_payload(sock):
        payload = b""
        while True:
            header = b""
            while len(header) < 8:
                chunk = sock.recv(8 - len(header))
                if not chunk:
                    return None
                header += chunk
            _, status, length = wire.parse_header(header)
            body = b""
            while len(body) < length - 8:
                body += sock.recv(length - 8 - len(body))
            payload += body
            if status & wire.STATUS_EOM:
                return payload

    def logged_in(self, password="secret", database="db"):
        sock = self.client()
        self.send(sock, wire.PRELOGIN, b"\x01\x00\x06\x00\x01\xff\x00")
        options = wire.parse_prelogin(self.reply_payload(sock))
        self.assertEqual(options[wire.PL_ENCRYPTION], bytes([wire.ENCRYPT_NOT_SUP]))
        self.send(sock, wire.LOGIN7, wire.build_login7("sa", password, database))
        return sock, self.reply(sock)

    def test_good_login(self):
        _, tokens = self.logged_in()
        self.assertIn(("LOGINACK", wire.TDS_7_4), tokens)
        self.assertEqual(tokens[-1], ("DONE", 0))

    def test_failed_login_closes_the_connection(self):
        for password, database, expected in [
                ("wrong", "db", [(18456, 1, 14, "Login failed for user 'sa'.")]),
                ("secret", "../db", [
                    (4060, 1, 11, 'Cannot open database "../db" requested by the login. '
                                  "The login failed."),
                    (18456, 1, 14, "Login failed for user 'sa'.")])]:
            sock, tokens = self.logged_in(password, database)
            self.assertEqual(messages(tokens), expected, database)
            self.assertEqual(tokens[-1], ("DONE", wire.DONE_ERROR))
            self.assertClosed(sock)

    def test_batch_across_packets_is_one_statement(self):
        sock, _ = self.logged_in()
        text = "create procedure p as\n" + "select 1\n" * 200
        self.send(sock, wire.SQL_BATCH, all_headers(0) + text.encode("utf-16-le"), 512)
        self.assertEqual(self.reply(sock), [("DONE", 0)])
        with open(self.journal, "rb") as f:
            self.assertEqual(f.read(), b"-- statement %d\n%s\n" % (len(text), text.encode()))

    def test_attention_when_idle_is_acknowledged(self):
        sock, _ = self.logged_in()
        self.send(sock, wire.ATTENTION, b"")
        self.assertEqual(self.reply(sock), [("DONE", wire.DONE_ATTN)])

    def test_garbage_closes_only_its_own_connection(self):
        bad = self.client()
        bad.sendall(b"\x12\x01\x00\x02garbage")
        self.assertClosed(bad)
        _, tokens = self.logged_in()
        self.assertEqual(tokens[-1], ("DONE", 0))

    def test_unknown_request_is_refused_and_the_connection_goes_on(self):
        sock, _ = self.logged_in()
        self.send(sock, wire.RPC, all_headers(0) + b"\x00\x00")
        tokens = self.reply(sock)
        self.assertEqual([m[0] for m in messages(tokens)], [4002])
        self.send(sock, wire.SQL_BATCH, all_headers(0) + "select 1".encode("utf-16-le"))
        self.assertEqual(self.reply(sock), [("DONE", 0)])


if __name__ == "__main__":
    unittest.main()
