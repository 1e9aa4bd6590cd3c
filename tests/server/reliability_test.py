"""`velmor serve` against hostile clients and failures, on loopback ports:
request framing, slow and idle connections, floods of sessions and
streams, records that were changed, swapped or replaced, a full disk,
kill -9 in a loop with every acknowledged turn checked, bounded volition,
rate limits that outlive eviction, expensive turns, native code.

Long parts and their bounds: the connection load test about 20 s, the
kill loop 20 rounds (about 40 s), the disk-full test about 10 s.
"""
import http.client
import json
import os
import random
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_support import TEST_BRAIN, VELMOR, EventStream, Server, read_until_closed, scratch_brain  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
COUNTER = os.path.join(HERE, "counter.vlf")
NATIVE = os.path.join(HERE, "native.vlf")


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def raw(server, data, timeout=5.0, source="127.0.0.1"):
    """Sends bytes on a new connection; (status, body, seconds) of the answer,
    status None when the server closed without one."""
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    start = time.time()
    s.connect((server.host, server.port))
    s.sendall(data)
    got = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
            head, sep, body = got.partition(b"\r\n\r\n")
            if head.startswith(b"HTTP/1.1 1") and sep:
                head, sep, body = body.partition(b"\r\n\r\n")
            m = re.search(rb"content-length: *(\d+)", head, re.I)
            if sep and m and len(body) >= int(m.group(1)):
                break
    except socket.timeout:
        pass
    finally:
        s.close()
    elapsed = time.time() - start
    while got.startswith(b"HTTP/1.1 1"):  # an interim answer (100 Continue)
        got = got.partition(b"\r\n\r\n")[2]
    if not got.startswith(b"HTTP/1.1 "):
        return None, b"", elapsed
    head, _, body = got.partition(b"\r\n\r\n")
    return int(head.split()[1]), body, elapsed


def count(server, sid):
    return int(server.say(sid, "count")[0])


class Framing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(TEST_BRAIN, "--request-timeout", "2")
        cls.sid, _ = cls.server.new_session()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def head(self, extra):
        return ("POST /v1/sessions/%s/messages HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n%s\r\n"
                % (self.sid, extra)).encode()

    def test_bodies_over_the_limit_in_any_framing_and_conflicting_framing(self):
        self.sid, _ = self.server.new_session()
        def chunked(size, text=None):
            body = b'{"text": "' + (text or b"x" * size) + b'"}'
            out = b""
            for i in range(0, len(body), 8192):
                part = body[i:i + 8192]
                out += b"%x\r\n%s\r\n" % (len(part), part)
            return out + b"0\r\n\r\n"

        ok = b'{"text": "my name is Al"}'
        cases = [
            ("chunked within the limit", self.head("Transfer-Encoding: chunked\r\n") + chunked(0, b"my name is Al"),
             200),
            ("chunked, 70 KB", self.head("Transfer-Encoding: chunked\r\n") + chunked(70000), 413),
            ("chunked, 3 MB", self.head("Transfer-Encoding: chunked\r\n") + chunked(3000000), 413),
            ("two Content-Lengths, 13 and 2", self.head("Content-Length: 13\r\nContent-Length: 2\r\n") + ok, 400),
            ("two equal Content-Lengths", self.head("Content-Length: %d\r\nContent-Length: %d\r\n" % (len(ok), len(ok)))
             + ok, 400),
            ("chunked and Content-Length", self.head("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n")
             + chunked(10), 400),
            ("Content-Length and chunked", self.head("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n")
             + chunked(10), 400),
            ("a coding other than chunked", self.head("Transfer-Encoding: gzip, chunked\r\n") + chunked(10), 400),
            ("Content-Length -5", self.head("Content-Length: -5\r\n"), 400),
            ("Content-Length past 64 bits", self.head("Content-Length: 99999999999999999999999\r\n"), 400),
            ("Content-Length 1,000,000 and no body", self.head("Content-Length: 1000000\r\n"), 413),
        ]
        for name, data, want in cases:
            status, body, seconds = raw(self.server, data)
            self.assertEqual(status, want, name)
            self.assertLess(seconds, 1.5, name)  # at once, not after a timeout
            if want != 200:
                self.assertIn(b'"error"', body, name)
        # A body that never comes: the connection closes at the request's
        # deadline (2 s here), not at once and not never.
        status, body, seconds = raw(self.server, self.head("Content-Length: 100\r\n"), timeout=10)
        self.assertIsNone(status)
        self.assertGreater(seconds, 1.5)
        self.assertLess(seconds, 5)
        # The session saw only the turn within the limit (the others would
        # have said "my name is Al" too, or nothing).
        self.assertEqual(self.server.say(self.sid, "what is my name"), ["Your name is Al."])

    def test_chunk_size_lines_and_trailers_are_bounded(self):
        # The parts of a chunked body that are not data (a chunk's size
        # line with its extensions, the trailer after the last chunk) wait
        # whole in the read buffer: without a bound one client could fill
        # the server's memory, and a trailer field past 64 KiB made the
        # parser throw and the server end.
        self.sid, _ = self.server.new_session()
        start = self.head("Transfer-Encoding: chunked\r\n")
        status, _, _ = raw(self.server, start + b"0\r\nX-Big: " + b"b" * 100000 + b"\r\n\r\n")
        self.assertEqual(status, 400)
        for name, opening, filler in [("a trailer without end", b"0\r\n", b"X-A: b\r\n"),
                                      ("a size line without end", b"5;", b"a=b;")]:
            s = socket.create_connection((self.server.host, self.server.port), timeout=5)
            sent = 0
            try:
                s.sendall(start + opening)
                piece = filler * 8192
                while sent < 64 << 20:
                    s.sendall(piece)
                    sent += len(piece)
            except OSError:
                pass  # the server answered and closed: what is sent after is refused
            got = b""
            try:
                while not got.endswith(b"}"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    got += chunk
            except OSError:
                pass
            s.close()
            self.assertLess(sent, 16 << 20, name)
            self.assertTrue(got.startswith(b"HTTP/1.1 400"), (name, got[:100]))
        self.assertEqual(self.server.say(self.sid, "what is my name"), ["Your name is #."])

    def test_a_post_without_a_body_and_expect_continue(self):
        self.sid, _ = self.server.new_session()
        status, body, _ = raw(self.server, b"POST /v1/sessions HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(status, 201, body)
        data = b'{"text": "my name is Cy"}'
        status, body, _ = raw(self.server, self.head("Expect: 100-continue\r\nContent-Length: %d\r\n" % len(data))
                              + data)
        self.assertEqual((status, json.loads(body)), (200, {"replies": ["Hello, Cy!"]}))

    def test_pipelined_requests_on_one_connection(self):
        one = b"GET /v1/sessions/%s HTTP/1.1\r\nHost: x\r\n\r\n" % self.sid.encode()
        s = socket.create_connection((self.server.host, self.server.port), timeout=5)
        s.sendall(one * 3)
        got = b""
        deadline = time.time() + 5
        while got.count(b"HTTP/1.1 200") < 3 and time.time() < deadline:
            got += s.recv(65536)
        s.close()
        self.assertEqual(got.count(b"HTTP/1.1 200"), 3)


class Connections(unittest.TestCase):
    """The load test: 1,000 slowloris connections and 5,000 idle keep-alive
    connections, from 60 addresses of the loopback range, while a normal
    client converses; its latency is bounded and the slow ones are dropped
    at the request deadline. About 20 s."""

    def test_slow_and_idle_connections_do_not_delay_others(self):
        if raise_descriptor_limit() < 14000:
            self.fail("this test needs 14,000 open files (ulimit -Hn)")
        s = Server(TEST_BRAIN, "--request-timeout", "6", "--keep-alive-timeout", "120", "--rate", "0",
                   "--max-client-connections", "200")
        slow, idle = [], []
        try:
            sid, _ = s.new_session()
            for i in range(1000):
                c = socket.socket()
                c.bind(("127.0.0.%d" % (10 + i % 10), 0))
                c.connect((s.host, s.port))
                c.sendall(b"POST /v1/sessions HTTP/1.1\r\nHost: x\r\n")
                slow.append(c)
            request = b"GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n"
            for i in range(5000):
                c = socket.socket()
                c.bind(("127.0.0.%d" % (100 + i % 50), 0))
                c.connect((s.host, s.port))
                c.sendall(request)
                idle.append(c)
            for c in idle:
                c.settimeout(10)
                self.assertTrue(c.recv(65536).startswith(b"HTTP/1.1 200"))
            stop = threading.Event()

            def drip():  # a header byte every second, never the end of the head
                while not stop.is_set():
                    for c in slow:
                        try:
                            c.send(b"X")
                        except OSError:
                            pass
                    stop.wait(1)

            dripper = threading.Thread(target=drip)
            dripper.start()
            latencies = []
            conn = s.conn()
            started = time.time()
            for turn in range(300):
                t0 = time.time()
                conn.request("POST", "/v1/sessions/%s/messages" % sid, body=b'{"text": "hi"}',
                             headers={"Content-Type": "application/json"})
                r = conn.getresponse()
                r.read()
                self.assertEqual(r.status, 200)
                latencies.append(time.time() - t0)
                if turn % 15 == 0:  # and new connections too
                    t0 = time.time()
                    self.assertEqual(s.request("GET", "/v1/health")[0], 200)
                    latencies.append(time.time() - t0)
                time.sleep(0.01)
            latencies.sort()
            p99 = latencies[int(len(latencies) * 0.99)]
            self.assertLess(p99, 0.25, "p99 %.3f s with 6,000 hostile connections" % p99)
            # The slow heads reach their deadline (6 s from their first byte).
            time.sleep(max(0.0, 7.5 - (time.time() - started)))
            stop.set()
            dripper.join()
            # Each has its answer (408, or the connection closed) by now: a
            # socket with nothing to read is one the deadline did not end.
            poller = select.poll()
            for c in slow:
                poller.register(c, select.POLLIN)
            ready = {fd for fd, _ in poller.poll(2000)}
            time.sleep(0.5)
            ready |= {fd for fd, _ in poller.poll(0)}
            closed = 0
            for c in (c for c in slow if c.fileno() in ready):
                try:
                    data = c.recv(65536)
                    closed += data == b"" or data.startswith(b"HTTP/1.1 408")
                except OSError:
                    closed += 1
            self.assertEqual(closed, 1000)
            # One address cannot hold more than its share: past it a
            # connection is told so (503 busy, Retry-After) and closed,
            # even one that has sent its request already.
            crowd = []
            for i in range(260):
                c = socket.socket()
                c.bind(("127.0.0.3", 0))
                c.connect((s.host, s.port))
                if i >= 200:
                    c.sendall(b"GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n")
                crowd.append(c)
            time.sleep(1)
            poller = select.poll()
            for c in crowd:
                poller.register(c, select.POLLIN)
            ready = {fd for fd, _ in poller.poll(0)}
            answers = []
            for c in (c for c in crowd if c.fileno() in ready):
                c.settimeout(5)
                answers.append(read_until_closed(c))
            self.assertEqual(len(answers), 60)
            for data in answers:
                head, _, body = data.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 503 "), head)
                self.assertIn(b"\r\nRetry-After: 1\r\n", head)
                self.assertEqual(json.loads(body)["error"], "busy")
            for c in crowd:
                c.close()
        finally:
            for c in slow + idle:
                c.close()
            s.stop()


class Floods(unittest.TestCase):
    def test_session_creation_is_limited_per_address_and_in_all(self):
        s = Server(TEST_BRAIN, "--create-rate", "2", "--create-burst", "5", "--max-sessions", "8")
        try:
            statuses = [s.request("POST", "/v1/sessions")[0] for _ in range(30)]
            self.assertEqual(statuses[:5], [201] * 5)
            self.assertEqual(statuses.count(201), 5)
            status, data, headers = s.request("POST", "/v1/sessions")
            self.assertEqual((status, data["error"]), (429, "rate_limited"))
            self.assertGreaterEqual(int(headers["Retry-After"]), 1)
            # Another address has a bucket of its own, but not past the cap.
            other = [raw(s, b"POST /v1/sessions HTTP/1.1\r\nHost: x\r\n\r\n", source="127.0.0.5")[0]
                     for _ in range(5)]
            self.assertEqual(other, [201, 201, 201, 503, 503])
        finally:
            s.stop()

    def test_event_streams_per_session_and_per_address(self):
        s = Server(TEST_BRAIN, "--streams-per-client", "4")
        try:
            a, _ = s.new_session()
            b, _ = s.new_session()
            streams = [EventStream(s, a) for _ in range(5)]
            self.assertEqual([x.status for x in streams], [200, 200, 503, 503, 503])
            streams += [EventStream(s, b) for _ in range(3)]
            self.assertEqual([x.status for x in streams[5:]], [200, 200, 503])  # four from this address
            other = [EventStream(s, b, source="127.0.0.7") for _ in range(2)]
            self.assertEqual([x.status for x in other], [503, 503])  # b has its two
            for x in streams + other:
                x.close()
        finally:
            s.stop()

    def test_rate_limits_survive_eviction(self):
        s = Server(TEST_BRAIN, "--max-live", "1", "--rate", "5", "--burst", "5")
        try:
            sids = [s.new_session()[0] for _ in range(3)]
            accepted = 0
            start = time.time()
            for i in range(60):
                status = s.request("POST", "/v1/sessions/%s/messages" % sids[i % 3], {"text": "x"})[0]
                accepted += status == 200
            seconds = time.time() - start
            # 5 at once and 5 a second for each of the three, whatever the evictions.
            self.assertLessEqual(accepted, 3 * (5 + 5 * seconds) + 1)
            self.assertGreater(s.health()["sessions"]["evicted"], 10)
        finally:
            s.stop()

    def test_one_address_cannot_take_every_worker(self):
        # Long inputs against a large brain are expensive turns (each ends
        # at its work budget). Four workers, one turn at a time for each
        # address: the other address's turn is answered after about one
        # expensive turn, not after all those queued before it, and the
        # busy address takes about one core, not four.
        work = tempfile.mkdtemp(prefix="velmor-heavy-")
        brain = os.path.join(work, "heavy.vlf")
        with open(brain, "w") as f:
            f.write("Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {?},Just Text,{},{}\n")
            f.write("For-Mode 0,0\n")
            for i in range(4000):
                f.write("  Fragment AND,1,0, {w%d}, {}, {}\n" % i)
            f.write("  Response {r},Just Text,{},{}\n")
        s = Server(brain, "--client-concurrency", "1", "--threads", "4", "--rate", "0", "--max-body", "200000",
                   "--turn-fuel", "0")
        try:
            heavy = [s.new_session()[0] for _ in range(24)]
            light = raw(s, b"POST /v1/sessions HTTP/1.1\r\nHost: x\r\n\r\n", source="127.0.0.6")
            self.assertEqual(light[0], 201)
            light_id = json.loads(light[1])["id"].encode()
            body = json.dumps({"text": " ".join("w%d" % (i % 4000) for i in range(8000))}).encode()
            finished = []
            lock = threading.Lock()

            def send(sid, source, data):
                status = raw(s, b"POST /v1/sessions/%s/messages HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s"
                             % (sid, len(data), data), timeout=60, source=source)[0]
                with lock:
                    finished.append((source, status))

            def cpu_seconds():
                with open("/proc/%d/stat" % s.proc.pid) as fh:
                    fields = fh.read().rsplit(")", 1)[1].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

            threads = [threading.Thread(target=send, args=(h.encode(), "127.0.0.1", body)) for h in heavy]
            cpu_before, wall_before = cpu_seconds(), time.time()
            for t in threads:
                t.start()
            time.sleep(0.1)
            send(light_id, "127.0.0.6", b'{"text": "x"}')
            for t in threads:
                t.join()
            cores = (cpu_seconds() - cpu_before) / (time.time() - wall_before)
            self.assertLess(cores, 1.6, "the busy address used %.1f cores" % cores)
            self.assertEqual([st for _, st in finished], [200] * 25)
            light_at = [src for src, _ in finished].index("127.0.0.6")
            self.assertLess(light_at, 12, finished)  # first come, first served would make it the last
        finally:
            s.stop()
            shutil.rmtree(work, ignore_errors=True)


class Records(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmor-records-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, sid):
        return os.path.join(self.dir, sid + ".vlsession")

    def made(self, n, brain=COUNTER):
        """n sessions with a turn each, written to their files by a clean stop."""
        s = Server(brain, sessions=self.dir)
        sids = [s.new_session()[0] for _ in range(n)]
        for sid in sids:
            count(s, sid)
        self.assertEqual(s.stop()[0], 0)
        return sids

    def test_changed_swapped_foreign_and_special_records_are_refused_once(self):
        a, b, c, d, e, f, g = self.made(7)
        with open(self.path(a), "r+b") as fh:  # one byte inside the state
            data = fh.read()
            original_a = data
            at = data.index(b"Velmor-Snapshot") + 2
            fh.seek(at)
            fh.write(bytes([data[at] ^ 0x20]))
        shutil.copy(self.path(c), self.path(b))  # b's name, c's record
        other = tempfile.mkdtemp(prefix="velmor-other-")
        try:  # a record made by a server of another brain, in place of d's
            s2 = Server(TEST_BRAIN, sessions=other)
            x, _ = s2.new_session()
            s2.stop()
            os.unlink(self.path(d))
            d = x
            shutil.copy(os.path.join(other, x + ".vlsession"), self.path(d))
        finally:
            shutil.rmtree(other, ignore_errors=True)
        os.unlink(self.path(e))
        os.symlink("/dev/zero", self.path(e))
        os.unlink(self.path(f))
        os.mkfifo(self.path(f))
        os.unlink(self.path(g))
        os.mkdir(self.path(g))
        before = {sid: (os.lstat(self.path(sid)).st_mode, os.lstat(self.path(sid)).st_size) for sid in (a, b, c, d)}
        s = Server(COUNTER, "--rate", "0", sessions=self.dir)
        try:
            for sid in (a, b, d, e, f, g):
                for _ in range(300 if sid == a else 2):
                    status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "count"})
                    self.assertEqual((status, data["error"]), (500, "session_unreadable"), sid)
            self.assertEqual(count(s, c), 2)  # the original is fine
            # The refusal is remembered, not read again: a's file mended by
            # hand is refused until the server restarts.
            with open(self.path(a), "wb") as fh:
                fh.write(original_a)
            status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % a, {"text": "count"})
            self.assertEqual((status, data["error"]), (500, "session_unreadable"))
        finally:
            _, _, err = s.stop()
        for sid, why in [(a, "checksum"), (b, "another session"), (d, "another brain"), (e, "a link"),
                         (f, "not a regular file"), (g, "not a regular file")]:
            lines = [line for line in err.splitlines() if sid[:8] in line]
            self.assertEqual(len(lines), 1, (sid, err))  # logged once, however often asked
            self.assertIn(why, lines[0])
            self.assertNotIn(sid, err)  # the log names a prefix only
        after = {sid: (os.lstat(self.path(sid)).st_mode, os.lstat(self.path(sid)).st_size) for sid in (a, b, c, d)}
        self.assertEqual({k: v for k, v in after.items() if k != c}, {k: v for k, v in before.items() if k != c})
        s = Server(COUNTER, sessions=self.dir)  # a restart reads it again
        try:
            self.assertEqual(count(s, a), 2)
        finally:
            s.stop()
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path(f)).st_mode))

    def test_leftovers_of_killed_writers_are_cleared_at_start(self):
        (a,) = self.made(1)
        leftovers = [".velmor-save-12345-0", a + ".vlsnap.velmor-tmp-77", "." + a + ".vlsession.tmp"]
        for name in leftovers:
            with open(os.path.join(self.dir, name), "w") as fh:
                fh.write("half")
        with open(os.path.join(self.dir, "notes.txt"), "w") as fh:
            fh.write("not ours")
        s = Server(COUNTER, sessions=self.dir)
        try:
            self.assertEqual(count(s, a), 2)
        finally:
            s.stop()
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([a + ".vlsession", "notes.txt"]))


class Durability(unittest.TestCase):
    """kill -9 in a loop under load (20 rounds, 8 clients, the counter
    brain): every turn a client saw answered is in the store after the
    restart, every session whose id was given out exists. About 40 s."""

    ROUNDS = 20

    def test_kill_9_loses_no_acknowledged_turn_or_session(self):
        work = tempfile.mkdtemp(prefix="velmor-kill-")
        acked = {}  # session -> highest count a client saw
        in_flight = {}  # session -> turns sent and not answered (the kill cut them off)
        lock = threading.Lock()
        touched = set()
        errors = []  # what a client met other than the kill
        try:
            for round_number in range(self.ROUNDS):
                s = Server(COUNTER, "--rate", "0", "--max-live", "40", sessions=work)
                # What the last round acknowledged is there, exactly (the
                # end checks every session).
                for sid, n in [(sid, acked[sid]) for sid in touched]:
                    got = int(s.say(sid, "total")[0])
                    # A turn cut off by the kill may be stored without its answer.
                    self.assertTrue(n <= got <= n + in_flight.get(sid, 0),
                                    "round %d, session %s: %d stored, %d acknowledged" % (round_number, sid[:8], got, n))
                    acked[sid] = got
                    in_flight[sid] = 0
                touched = set()
                stop = threading.Event()

                def client(seed):
                    rnd = random.Random(seed)
                    mine = []
                    while not stop.is_set():
                        try:
                            if not mine or rnd.random() < 0.05:
                                status, data, _ = s.request("POST", "/v1/sessions")
                                if status != 201:
                                    continue
                                with lock:
                                    acked[data["id"]] = 0
                                    touched.add(data["id"])
                                mine.append(data["id"])
                                continue
                            with lock:  # the others add sessions meanwhile
                                sid = rnd.choice(mine + list(acked)[:50])
                                in_flight[sid] = in_flight.get(sid, 0) + 1
                                touched.add(sid)
                            status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "count"})
                            with lock:
                                if status == 200:
                                    acked[sid] = max(acked[sid], int(data["replies"][0]))
                                in_flight[sid] -= 1
                        except (OSError, http.client.HTTPException):  # the kill cuts requests off
                            return
                        except Exception as e:  # noqa: BLE001  (a fault of a reply or of the test: fails it)
                            with lock:
                                errors.append(repr(e))
                            return

                threads = [threading.Thread(target=client, args=(round_number * 100 + i,)) for i in range(8)]
                for t in threads:
                    t.start()
                time.sleep(random.uniform(0.3, 1.2))
                s.proc.send_signal(signal.SIGKILL)
                stop.set()
                for t in threads:
                    t.join()
                s.stop()
                self.assertEqual(errors, [], "round %d" % round_number)
            s = Server(COUNTER, "--rate", "0", sessions=work)
            try:
                for sid, n in acked.items():
                    got = int(s.say(sid, "total")[0])
                    self.assertTrue(n <= got <= n + in_flight.get(sid, 0), sid[:8])
            finally:
                self.assertEqual(s.stop()[0], 0)
            self.assertGreater(len(acked), 50)
        finally:
            shutil.rmtree(work, ignore_errors=True)


DISK_FULL_INSIDE = "--disk-full-inside"


def disk_full_inside(folder):
    """Run inside a mount namespace of its own: a 256 KiB tmpfs at folder."""
    # Small: a session's record holds only what is its own (a few hundred
    # bytes here), and the disk must fill within the loop below.
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], check=True)
    # Room held back, given back once the disk has filled.
    reserve = os.path.join(folder, "reserve")
    with open(reserve, "wb") as fh:
        fh.write(b"x" * (64 << 10))
    s = Server(COUNTER, "--rate", "0", sessions=folder)
    acked, refused, sids, turned_away = {}, 0, [], set()
    for i in range(400):
        status, data, _ = s.request("POST", "/v1/sessions")
        if status == 201:
            sids.append(data["id"])
            acked[data["id"]] = 0
        else:
            assert (status, data["error"]) == (503, "store_unavailable"), (status, data)
            refused += 1
        for sid in sids[-3:]:
            status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "count"})
            if status == 200:
                assert int(data["replies"][0]) == acked[sid] + 1, (sid, data, acked[sid])
                acked[sid] = int(data["replies"][0])
            else:
                assert (status, data["error"]) == (503, "store_unavailable"), (status, data)
                refused += 1
                turned_away.add(sid)
    assert refused > 0, "the disk never filled"
    # With room again, a session whose turn was refused goes on from its
    # last answered turn: the refused one never happened.
    os.unlink(reserve)
    for sid in turned_away:
        n = int(s.say(sid, "count")[0])
        assert n == acked[sid] + 1, (sid, n, acked[sid])
        acked[sid] = n
    s.stop()
    # What was answered is what is stored: the refused turns were undone.
    # (Read back from a copy with room: reading is a turn, and turns write.)
    roomy = tempfile.mkdtemp(prefix="velmor-roomy-")
    shutil.rmtree(roomy)
    shutil.copytree(folder, roomy)
    s = Server(COUNTER, "--rate", "0", sessions=roomy)
    checked = 0
    for sid, n in acked.items():
        assert int(s.say(sid, "total")[0]) == n, (sid, n)
        checked += 1
    s.stop()
    shutil.rmtree(roomy)
    # What only volition changed cannot be written at the stop when the
    # disk is full: each such session is named, and the exit says so.
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    s = Server(TEST_BRAIN, "--volition-write-interval", "1000", sessions=folder)
    talkers = [s.new_session()[0] for _ in range(3)]
    junk = os.open(os.path.join(folder, "junk"), os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(junk, b"x" * 4096):
            pass
    except OSError:
        pass
    os.close(junk)
    time.sleep(1.5)  # each brain says something by itself meanwhile
    code, _, err = s.stop()
    assert code == 1, (code, err)
    for sid in talkers:
        assert "session %s... could not be written at stop" % sid[:8] in err, err
    print(json.dumps({"acknowledged": len(acked), "checked": checked, "refused": refused}))


class DiskFull(unittest.TestCase):
    def test_a_full_disk_refuses_turns_and_loses_none_it_answered(self):
        if not shutil.which("unshare"):
            self.fail("this test needs unshare (Debian util-linux)")
        folder = tempfile.mkdtemp(prefix="velmor-full-")
        try:
            r = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", sys.executable, __file__,
                                DISK_FULL_INSIDE, folder], capture_output=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
            result = json.loads(r.stdout.decode().strip().splitlines()[-1])
            self.assertGreater(result["acknowledged"], 10)
            self.assertGreater(result["checked"], 10)
            self.assertGreater(result["refused"], 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class Volition(unittest.TestCase):
    def test_a_talkative_brain_is_bounded_in_bytes_with_a_drop_mark(self):
        work, brain = scratch_brain("velmor-talk-", "talk.vlf",
                                    "For-Mode 0,0\n  Response {?},Just Text,{},{}\n"
                                    "For-Mode 0,0\n  Fragment Volition,0,0, {1E-9}, {}, {}\n"
                                    "  Response {%s},Just Text,{},{}\n" % ("blah " * 2000))
        s = Server(brain, "--max-queued-bytes", "30000", "--volition-write-interval", "2", sessions=work)
        try:
            sid, _ = s.new_session()
            time.sleep(5.5)  # five lines of 10 KB, no one reading
            writes = s.health()["store"]["records_committed"]
            self.assertLessEqual(writes, 1 + 3)  # its creation, then at most one write in 2 s
            stream = EventStream(s, sid)
            first = stream.next_event()
            self.assertEqual(first["event"], "dropped")
            self.assertGreaterEqual(json.loads(first["data"])["dropped"], 2)
            kept = [stream.next_event(timeout=2) for _ in range(3)]
            self.assertTrue(all(e and e["event"] == "volition" for e in kept[:2]), kept)
            stream.close()
        finally:
            s.stop()
            shutil.rmtree(work, ignore_errors=True)


class NativeCode(unittest.TestCase):
    def test_programs_and_libraries_only_with_allow_native(self):
        work = tempfile.mkdtemp(prefix="velmor-native-")
        try:
            for allow, touched in [([], False), (["--allow-native"], True)]:
                s = Server(NATIVE, *allow, cwd=work)
                try:
                    sid, _ = s.new_session()
                    self.assertEqual(s.say(sid, "run"), ["ran"])
                    time.sleep(0.5)
                finally:
                    _, _, err = s.stop()
                self.assertEqual(os.path.exists(os.path.join(work, "TOUCHED")), touched, allow)
                self.assertIn("native.vlf:8: Action", err)
                self.assertIn("native.vlf:10: External", err)
                self.assertIn("--allow-native" if not allow else "they run", err)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:2] == [DISK_FULL_INSIDE]:
        disk_full_inside(sys.argv[2])
        sys.exit(0)
    unittest.main(verbosity=2)
