"""The JSON API of `velmor serve`, against real servers on loopback ports:
every endpoint, every error, sessions that never see each other, a
conversation in the middle of the demo's order that survives a restart
(a clean stop and a kill), eviction and revival, idle timeouts, volition
as server-sent events."""
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_support import (DEMO, TEST_BRAIN, VELMOR, EventStream, Server, demo_args,  # noqa: E402
                            read_until_closed, scratch_brain)

GREETING = "Hello! I'm Wren, the demo brain of Velmor. What's your name? (Say \"my name is ...\")"
DRINK_PROMPT = ("What would you like to drink? We have coffee, tea, hot chocolate, juice and water. "
                "(Say \"menu\" to see the menu, \"cancel\" to stop.)")
FOOD_PROMPT = "And to eat? We have croissants, muffins, soup and sandwiches."
MENU = ("Our menu. To drink: coffee, hot chocolate, juice, tea, water. To eat: croissant, muffin, sandwich, soup. "
        "Say \"back\" to go back to your order.")


def order_until_food(server, sid):
    """Takes a session of the demo to the food step of its order."""
    assert server.say(sid, "my name is Ann") == ["Nice to meet you, Ann!"]
    assert server.say(sid, "I'd like to order") == ["Welcome to Wren's cafe!", DRINK_PROMPT]
    assert server.say(sid, "menu") == [MENU]
    assert server.say(sid, "back") == [DRINK_PROMPT]
    assert server.say(sid, "hot chocolate please") == ["One hot chocolate, coming up.", FOOD_PROMPT]


def finish_order(test, server, sid):
    test.assertEqual(server.say(sid, "menu"), [MENU])
    test.assertEqual(server.say(sid, "back"), [FOOD_PROMPT])
    test.assertEqual(server.say(sid, "two muffins"),
                     ["A muffin, good choice.",
                      "So that's hot chocolate and a muffin. Shall I place the order?"])
    test.assertEqual(server.say(sid, "yes please"),
                     ["Order placed: hot chocolate and a muffin. It will be ready in a few minutes!"])
    test.assertEqual(server.say(sid, "what is my name?"), ["Your name is Ann."])


class Endpoints(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(*demo_args())

    @classmethod
    def tearDownClass(cls):
        code, out, _ = cls.server.stop()
        assert code == 0, code

    def test_start_up_says_where_it_listens(self):
        self.assertIn("http://127.0.0.1:%d/" % self.server.port, self.server.banner[0])
        self.assertIn("127.0.0.1 only", self.server.banner[1])
        self.assertIn("in memory only", self.server.banner[2])

    def test_the_demo_answers_common_sense_started_from_any_folder(self):
        # No --fact: the bundled demo finds its own database, though its
        # script names it from the repository root.
        elsewhere = tempfile.mkdtemp(prefix="velmor-elsewhere-")
        s = Server(os.path.abspath(DEMO), cwd=elsewhere)
        try:
            sid, _ = s.new_session()
            self.assertEqual(s.say(sid, "what is a penguin?"), ["A penguin is a bird that cannot fly but swims very well."])
        finally:
            s.stop()
            shutil.rmtree(elsewhere, ignore_errors=True)

    def test_health(self):
        h = self.server.health()
        self.assertEqual(h["status"], "ok")
        self.assertFalse(h["persistent"])
        self.assertIn("live", h["sessions"])

    def test_page_and_its_files(self):
        for path, kind, needle in [("/", "text/html", b"<title>demo.vlf</title>"),
                                   ("/app.js", "text/javascript", b"EventSource"),
                                   ("/app.css", "text/css", b"#log")]:
            status, body, headers = self.server.request("GET", path)
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["Content-Type"].startswith(kind), headers["Content-Type"])
            self.assertIn(needle, body)
            self.assertIn("default-src 'self'", headers["Content-Security-Policy"])

    def test_a_session_converses_describes_itself_and_is_deleted(self):
        status, data, headers = self.server.request("POST", "/v1/sessions")
        self.assertEqual(status, 201)
        sid = data["id"]
        self.assertRegex(sid, r"^[0-9a-f]{32}$")
        self.assertEqual(headers["Location"], "/v1/sessions/" + sid)
        self.assertEqual(data["replies"], [GREETING])
        self.assertEqual(self.server.say(sid, "my name is Ann"), ["Nice to meet you, Ann!"])
        self.assertEqual(self.server.say(sid, "what is 12 times 7?"), ["12 times 7 is 84."])
        self.assertEqual(self.server.info(sid),
                         {"id": sid, "mode": "Default", "state": "Normal", "procedure": "", "step": ""})
        self.assertEqual(self.server.say(sid, "quiz")[0][:10], "Quiz time!")
        self.assertEqual(self.server.info(sid)["mode"], "Quiz")
        status, body, _ = self.server.request("DELETE", "/v1/sessions/" + sid)
        self.assertEqual((status, body), (204, None))
        for method, path, body in [("POST", "/messages", {"text": "hi"}), ("GET", "", None), ("DELETE", "", None),
                                   ("GET", "/events", None)]:
            status, data, _ = self.server.request(method, "/v1/sessions/" + sid + path, body)
            self.assertEqual((status, data["error"]), (404, "unknown_session"), method + path)

    def test_ids_are_random(self):
        ids = {self.server.new_session()[0] for _ in range(20)}
        self.assertEqual(len(ids), 20)
        for sid in ids:
            self.server.request("DELETE", "/v1/sessions/" + sid)

    def test_every_error_is_json_with_its_status(self):
        sid, _ = self.server.new_session()
        messages = "/v1/sessions/%s/messages" % sid
        big = json.dumps({"text": "x" * (64 * 1024)}).encode()
        exact = json.dumps({"text": ""}).encode()
        exact = exact[:-1] + b" " * (64 * 1024 - len(exact)) + b"}"  # 64 KiB exactly: allowed
        cases = [
            ("unknown session", "POST", "/v1/sessions/%s/messages" % ("0" * 32), b'{"text": "hi"}', 404,
             "unknown_session"),
            ("an id that is no id", "POST", "/v1/sessions/..%2e/messages", b'{"text": "hi"}', 404,
             "unknown_session"),
            ("an id with a slash", "POST", "/v1/sessions/..%2F..%2Fetc/messages", b'{"text": "hi"}', 404,
             "unknown_session"),
            ("a path below a session", "GET", "/v1/sessions/%s/messages/x" % sid, None, 404, "not_found"),
            ("unknown session info", "GET", "/v1/sessions/" + "f" * 32, None, 404, "unknown_session"),
            ("malformed JSON", "POST", messages, b'{"text": "hi"', 400, "malformed_json"),
            ("not JSON at all", "POST", messages, b"hello", 400, "malformed_json"),
            ("empty body", "POST", messages, b"", 400, "malformed_json"),
            ("a JSON list", "POST", messages, b'["hi"]', 400, "bad_body"),
            ("a JSON string", "POST", messages, b'"hi"', 400, "bad_body"),
            ("no text", "POST", messages, b'{"txt": "hi"}', 400, "missing_text"),
            ("text a number", "POST", messages, b'{"text": 5}', 400, "text_not_string"),
            ("text null", "POST", messages, b'{"text": null}', 400, "text_not_string"),
            ("text a list", "POST", messages, b'{"text": ["hi"]}', 400, "text_not_string"),
            ("text with NUL", "POST", messages, b'{"text": "a\\u0000b"}', 400, "text_has_nul"),
            ("body over 64 KiB", "POST", messages, big, 413, "body_too_large"),
            ("JSON nested 32,000 deep", "POST", messages, b"[" * 32000 + b"]" * 32000, 400, "bad_body"),
            ("no such path", "GET", "/v2/nothing", None, 404, "not_found"),
            ("no such method", "PUT", "/v1/sessions", b"{}", 405, "method_not_allowed"),
            ("GET of the messages", "GET", messages, None, 405, "method_not_allowed"),
        ]
        for name, method, path, raw, want_status, want_error in cases:
            status, data, headers = self.server.request(method, path, raw=raw)
            self.assertEqual(status, want_status, name)
            self.assertEqual(data["error"], want_error, name)
            self.assertTrue(data["message"], name)
            self.assertTrue(headers["Content-Type"].startswith("application/json"), name)
        status, data, _ = self.server.request("POST", messages, raw=exact)
        self.assertEqual(status, 200, data)
        # Any content type gets the same limit.
        status, data, _ = self.server.request("POST", messages, raw=b"x" * 9000,
                                              headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, data["error"]), (400, "malformed_json"))
        # The session is still fine after all that.
        self.assertEqual(self.server.say(sid, "my name is Zed"), ["Nice to meet you, Zed!"])

    def test_two_sessions_never_see_each_others_facts_or_procedures(self):
        a, _ = self.server.new_session()
        b, _ = self.server.new_session()
        self.assertEqual(self.server.say(a, "my name is Ann"), ["Nice to meet you, Ann!"])
        self.assertEqual(self.server.say(b, "my name is Bob"), ["Nice to meet you, Bob!"])
        self.assertEqual(self.server.say(a, "I'd like to order"), ["Welcome to Wren's cafe!", DRINK_PROMPT])
        self.assertEqual(self.server.say(b, "what is my name?"), ["Your name is Bob."])
        self.assertEqual(self.server.info(b)["procedure"], "")
        self.assertEqual(self.server.say(a, "tea"), ["One tea, coming up.", FOOD_PROMPT])
        self.assertEqual(self.server.say(b, "how are you?"), ["I'm very well, thank you! And you?"])
        self.assertEqual(self.server.say(a, "cancel"), ["Order cancelled. What else can I do for you?"])
        self.assertEqual(self.server.say(a, "what is my name?"), ["Your name is Ann."])
        self.assertEqual(self.server.say(a, "how are you?"), ["I'm very well, thank you! And you?"])

    def test_sessions_run_in_parallel_and_each_sessions_turns_one_at_a_time(self):
        sids = [self.server.new_session()[0] for _ in range(8)]
        errors = []

        def converse(i, sid):
            try:
                for turn in range(15):
                    name = "N%dT%d" % (i, turn)
                    if self.server.say(sid, "my name is " + name) != ["Nice to meet you, %s!" % name]:
                        errors.append((i, turn))
            except Exception as e:  # noqa: BLE001
                errors.append(e)

        threads = [threading.Thread(target=converse, args=(i, s)) for i, s in enumerate(sids)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        # Ten questions at once to one session: its hit count goes up one
        # turn at a time, so exactly one gets each threshold's first answer.
        one = sids[0]
        replies = []
        lock = threading.Lock()

        def ask():
            r = self.server.say(one, "how are you?")
            with lock:
                replies.extend(r)

        threads = [threading.Thread(target=ask) for _ in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(replies.count("I'm very well, thank you! And you?"), 1, replies)
        self.assertEqual(replies.count("Still very well - you asked me that already!"), 1, replies)
        self.assertEqual(len(replies), 10)


class Description(unittest.TestCase):
    """/v1/openapi.json: a valid OpenAPI 3.0 document (checked with the
    OpenAPI 3.0 schema), naming exactly the routes the server has, each of
    which answers as described; 405 with Allow, CORS, the page's title."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(TEST_BRAIN, "--allow-origin", "http://app.example", "--title", "Wren <3 & co")
        status, cls.doc, _ = cls.server.request("GET", "/v1/openapi.json")
        assert status == 200

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def documented(self):
        return {(method.upper(), path) for path, item in self.doc["paths"].items()
                for method in item if method in ("get", "head", "post", "put", "delete", "patch", "options")}

    def test_the_description_is_valid_openapi(self):
        try:
            import jsonschema
        except ImportError:
            self.fail("the OpenAPI check needs python3-jsonschema (Debian)")
        schema_path = os.environ.get("OPENAPI_SCHEMA", "/usr/share/openapi-specification/schemas/v3.0/schema.json")
        if not os.path.exists(schema_path):
            self.fail("the OpenAPI check needs the OpenAPI 3.0 schema from Debian's openapi-specification")
        with open(schema_path) as f:
            jsonschema.Draft4Validator(json.load(f)).validate(self.doc)

    def test_every_route_is_documented_and_every_documented_route_answers(self):
        source = os.environ.get("ROUTES_SOURCE", os.path.join(os.path.dirname(__file__), "../../cli/serve/http_api.cc"))
        with open(source) as f:
            routes = set(re.findall(r'\{"(GET|POST|PUT|DELETE|PATCH)", "(/[^"]*)", \w+\}', f.read()))
        self.assertGreater(len(routes), 5)
        routes |= {("HEAD", path) for method, path in routes if method == "GET"}
        self.assertEqual(routes, self.documented())
        sid, _ = self.server.new_session()
        for method, path in sorted(self.documented()):
            target = path.replace("{id}", sid)
            if path.endswith("/events") and method == "GET":
                stream = EventStream(self.server, sid)
                status = stream.status
                stream.close()
            else:
                body = {"text": "hi"} if path.endswith("/messages") else None
                status = self.server.request(method, target, body)[0]
            responses = self.doc["paths"][path][method.lower()]["responses"]
            self.assertIn(str(status), responses, (method, path))
            self.assertLess(status, 300, (method, path))
            if method == "DELETE":
                sid, _ = self.server.new_session()

    def test_wrong_methods_get_405_with_allow(self):
        by_path = {}
        for method, path in self.documented():
            by_path.setdefault(path, set()).add(method)
        for path, methods in by_path.items():
            status, data, headers = self.server.request("PATCH", path.replace("{id}", "0" * 32), raw=b"")
            self.assertEqual((status, data["error"]), (405, "method_not_allowed"), path)
            self.assertEqual(set(headers["Allow"].split(", ")), methods | {"OPTIONS"}, path)

    def head(self, target):
        """(status, headers) of HEAD target, sent with a GET /v1/health
        behind it on one connection: what follows the head must be the
        next answer, not a body."""
        with socket.create_connection((self.server.host, self.server.port), timeout=10) as c:
            c.sendall(("HEAD %s HTTP/1.1\r\nHost: x\r\n\r\nGET /v1/health HTTP/1.1\r\nHost: x\r\n"
                       "Connection: close\r\n\r\n" % target).encode())
            data = read_until_closed(c)
        head, _, rest = data.partition(b"\r\n\r\n")
        self.assertTrue(rest.startswith(b"HTTP/1.1 200 "), (target, rest[:80]))
        lines = head.decode().split("\r\n")
        headers = dict(line.split(": ", 1) for line in lines[1:])
        return int(lines[0].split()[1]), headers

    def test_head_answers_wherever_get_does_with_no_body(self):
        sid, _ = self.server.new_session()
        for method, path in sorted(self.documented()):
            if method != "GET":
                continue
            target = path.replace("{id}", sid)
            status, headers = self.head(target)
            if path.endswith("/events"):
                self.assertEqual((status, headers["Content-Type"]), (200, "text/event-stream"))
                self.assertNotIn("Content-Length", headers)  # a stream has no length
                continue
            got = self.server.request("GET", target)
            self.assertEqual((status, headers["Content-Type"]), (got[0], got[2]["Content-Type"]), path)
            if path in ("/", "/app.js", "/app.css", "/v1/openapi.json"):
                self.assertEqual(headers["Content-Length"], got[2]["Content-Length"], path)
        self.assertEqual(self.server.health()["event_streams"], 0)  # a head holds no stream
        status, headers = self.head("/v1/sessions")  # a POST route: 405, and no body either
        self.assertEqual(status, 405)
        self.assertIn("POST", headers["Allow"])

    def test_cross_origin_requests_only_from_allowed_origins(self):
        preflight = {"Origin": "http://app.example", "Access-Control-Request-Method": "POST",
                     "Access-Control-Request-Headers": "content-type"}
        status, _, headers = self.server.request("OPTIONS", "/v1/sessions", headers=preflight)
        self.assertEqual(status, 204)
        self.assertEqual(headers["Access-Control-Allow-Origin"], "http://app.example")
        self.assertIn("POST", headers["Access-Control-Allow-Methods"])
        self.assertIn("Content-Type", headers["Access-Control-Allow-Headers"])
        status, _, headers = self.server.request("OPTIONS", "/v1/sessions", headers=dict(preflight, Origin="http://evil.example"))
        self.assertEqual(status, 204)
        self.assertNotIn("Access-Control-Allow-Origin", headers)
        status, _, headers = self.server.request("POST", "/v1/sessions", headers={"Origin": "http://app.example"})
        self.assertEqual((status, headers.get("Access-Control-Allow-Origin")), (201, "http://app.example"))
        self.assertIn("Location", headers["Access-Control-Expose-Headers"])
        status, _, headers = self.server.request("POST", "/v1/sessions", headers={"Origin": "http://evil.example"})
        self.assertEqual(status, 201)  # not refused: the browser keeps the answer from the page
        self.assertNotIn("Access-Control-Allow-Origin", headers)

    def test_the_page_is_titled_and_a_bare_post_starts_a_session(self):
        status, body, _ = self.server.request("GET", "/")
        self.assertIn(b"<title>Wren &lt;3 &amp; co</title>", body)
        self.assertIn(b"<h1>Wren &lt;3 &amp; co</h1>", body)
        # curl -X POST with no body and no Content-Length
        c = self.server.conn()
        c.putrequest("POST", "/v1/sessions")
        c.endheaders()
        r = c.getresponse()
        self.assertEqual(r.status, 201)
        c.close()


class Limits(unittest.TestCase):
    def test_rate_limit_per_session(self):
        s = Server(TEST_BRAIN, "--rate", "5", "--burst", "5")
        try:
            a, _ = s.new_session()
            b, _ = s.new_session()
            statuses = [s.request("POST", "/v1/sessions/%s/messages" % a, {"text": "x"})[0] for _ in range(8)]
            self.assertEqual(statuses[:5], [200] * 5)
            self.assertIn(429, statuses[5:])
            status, data, headers = s.request("POST", "/v1/sessions/%s/messages" % a, {"text": "x"})
            self.assertEqual((status, data["error"]), (429, "rate_limited"))
            self.assertGreaterEqual(int(headers["Retry-After"]), 1)
            # Another session is not slowed by the first one's flood.
            self.assertEqual(s.say(b, "my name is Bo"), ["Hello, Bo!"])
            time.sleep(0.45)  # two tokens back at five a second
            self.assertEqual(s.request("POST", "/v1/sessions/%s/messages" % a, {"text": "x"})[0], 200)
        finally:
            s.stop()

    def test_a_full_server_refuses_new_sessions(self):
        for where in (None, tempfile.mkdtemp(prefix="velmor-full-")):
            s = Server(TEST_BRAIN, "--max-sessions", "2", "--max-live", "1", sessions=where)
            try:
                a, _ = s.new_session()
                b, _ = s.new_session()  # a leaves memory, and counts still
                status, data, _ = s.request("POST", "/v1/sessions")
                self.assertEqual((status, data["error"]), (503, "server_full"), where)
                self.assertEqual(s.request("DELETE", "/v1/sessions/" + a)[0], 204)
                self.assertEqual(s.request("POST", "/v1/sessions")[0], 201)
                self.assertEqual(s.say(b, "my name is Bo"), ["Hello, Bo!"])
            finally:
                s.stop()
                if where:
                    shutil.rmtree(where, ignore_errors=True)

    def test_a_turn_cut_short_by_its_work_budget_says_so(self):
        work, brain = scratch_brain("velmor-fuel-", "loop.vlf",
                                    "For-Mode 0,0\n"
                                    "  Response {fine},Just Text,{},{}\n"
                                    "For-Mode 0,0\n"
                                    "  Fragment AND,0,0, {count}, {}, {}\n"
                                    "  Response {counting},Task List,{},{}\n"
                                    "    Task {},Assignment,{N},{0}\n"
                                    "    Task {},Set Label,{top},{}\n"
                                    "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}\n"
                                    "    Task {},Goto,{top},{}\n")
        s = Server(brain, "--turn-fuel", "100000")
        try:
            sid, _ = s.new_session()
            for text, want in [("hello", {"replies": ["fine"]}),
                               ("count", {"replies": ["counting"], "cut_short": True}),
                               ("hello", {"replies": ["fine"]})]:
                status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % sid, {"text": text})
                self.assertEqual((status, data), (200, want), text)
        finally:
            s.stop()
            shutil.rmtree(work, ignore_errors=True)

    def test_a_smaller_body_limit(self):
        s = Server(TEST_BRAIN, "--max-body", "100")
        try:
            sid, _ = s.new_session()
            status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "y" * 200})
            self.assertEqual((status, data["error"]), (413, "body_too_large"))
            self.assertEqual(s.say(sid, "my name is Al"), ["Hello, Al!"])
        finally:
            s.stop()

    def test_a_brain_file_gone_after_the_start_changes_nothing(self):
        # The brain was read once, at the start: every session, new ones
        # too, converses over that model.
        work = tempfile.mkdtemp(prefix="velmor-gone-")
        brain = os.path.join(work, "b.vlf")
        shutil.copy(TEST_BRAIN, brain)
        s = Server(brain)
        try:
            sid, _ = s.new_session()
            os.unlink(brain)
            other, _ = s.new_session()
            self.assertEqual(s.say(other, "my name is Hal"), ["Hello, Hal!"])
            self.assertEqual(s.say(sid, "my name is Gus"), ["Hello, Gus!"])
        finally:
            _, _, err = s.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertNotIn("cannot read", err)

    def test_a_session_teaches_itself_up_to_its_byte_cap_and_others_go_on(self):
        # Every session converses over one model; what a session teaches
        # itself is its own, kept in its record across leaving memory, and
        # capped: past --learn-bytes it learns no more (the log says why)
        # while other sessions still learn.
        work, brain = scratch_brain("velmor-learn-", "learn.vlf",
                                    "For-Mode 0,0\n"
                                    "  Fragment EXTRACT,100,100, {teach ^Extr{W}}, {}, {}\n"
                                    "  Response {^Fact{W}},Create AutoPattern,{10},{learnt ^Fact{W}}\n"
                                    "For-Mode 0,0\n"
                                    "  Response {?},Just Text,{},{}\n")
        s = Server(brain, "--learn-bytes", "120", "--max-live", "1", "--rate", "0", sessions=os.path.join(work, "s"))
        try:
            a, _ = s.new_session()
            b, _ = s.new_session()
            s.say(a, "teach alpha")
            self.assertEqual(s.say(b, "alpha"), ["?"])  # a's lesson is a's alone
            self.assertEqual(s.say(a, "alpha"), ["learnt alpha"])  # a came back from its record
            for i in range(10):
                s.say(a, "teach word%d" % i)
            self.assertEqual(s.say(a, "word9"), ["?"])  # past the cap
            self.assertEqual(s.say(a, "alpha"), ["learnt alpha"])
            s.say(b, "teach beta")
            self.assertEqual(s.say(b, "beta"), ["learnt beta"])
        finally:
            _, _, err = s.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertIn("session %s...: Self-authoring limit reached" % a[:8], err)
        self.assertNotIn("session %s...: Self-authoring" % b[:8], err)

    def test_bad_usage(self):
        for args in [["serve"], ["serve", "/nonexistent/brain.vlf"], ["serve", "--port", "99999", DEMO],
                     ["serve", "--bogus", DEMO], ["serve", "--fact", "novalue", DEMO], ["serve", DEMO, DEMO]]:
            r = subprocess.run([VELMOR] + args, capture_output=True, timeout=20)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(b"velmor serve:", r.stderr, args)


class Persistence(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmor-sessions-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def files(self):
        """What the folder holds but the journal, once it has been checkpointed."""
        deadline = time.time() + 10
        while glob.glob(os.path.join(self.dir, "journal-*.vlj")) and time.time() < deadline:
            names = [os.path.basename(p) for p in glob.glob(os.path.join(self.dir, "*"))]
            if all(n.startswith("journal-") or n.endswith(".vlsession") for n in names) and any(
                    n.endswith(".vlsession") for n in names):
                break
            time.sleep(0.1)
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.dir, "*"))
                      if not os.path.basename(p).startswith("journal-"))

    def test_a_restart_keeps_a_conversation_in_the_middle_of_the_order(self):
        s = Server(*demo_args(), sessions=self.dir)
        sid, replies = s.new_session()
        self.assertEqual(replies, [GREETING])
        order_until_food(s, sid)
        code, out, _ = s.stop()
        self.assertEqual(code, 0)
        self.assertIn("stopped", out)
        self.assertEqual(self.files(), [sid + ".vlsession"])
        with open(os.path.join(self.dir, sid + ".vlsession"), "rb") as f:
            self.assertTrue(f.read().startswith(b"Velmor-Session-Record 1\nid " + sid.encode() + b"\n"))

        s = Server(*demo_args(), sessions=self.dir)
        try:
            self.assertEqual(s.info(sid), {"id": sid, "mode": "Default", "state": "Normal", "procedure": "Order",
                                           "step": "food"})
            finish_order(self, s, sid)
        finally:
            s.stop()

    def test_a_killed_server_loses_no_written_session(self):
        s = Server(*demo_args(), sessions=self.dir)
        sid, _ = s.new_session()
        order_until_food(s, sid)
        s.wait_saved()
        s.kill()
        # Nothing half-written: the session's file, or the journal that holds it.
        names = os.listdir(self.dir)
        self.assertTrue(all(n == sid + ".vlsession" or re.match(r"journal-\d+\.vlj$", n) for n in names), names)
        s = Server(*demo_args(), sessions=self.dir)
        try:
            self.assertEqual(s.info(sid)["step"], "food")
            finish_order(self, s, sid)
        finally:
            s.stop()

    def test_deleting_a_session_removes_its_file(self):
        s = Server(TEST_BRAIN, sessions=self.dir)
        try:
            sid, _ = s.new_session()
            s.say(sid, "my name is Di")
            s.wait_saved()
            self.assertEqual(self.files(), [sid + ".vlsession"])
            self.assertEqual(s.request("DELETE", "/v1/sessions/" + sid)[0], 204)
            self.assertEqual(self.files(), [])
            self.assertEqual(s.request("GET", "/v1/sessions/" + sid)[0], 404)
        finally:
            s.stop()

    def test_eviction_past_max_live_and_revival(self):
        s = Server(*demo_args(), "--max-live", "2", sessions=self.dir)
        try:
            names = ["Ann", "Bob", "Cy", "Dee"]
            sids = []
            for name in names:
                sid, _ = s.new_session()
                s.say(sid, "my name is " + name)
                sids.append(sid)
                self.assertLessEqual(s.health()["sessions"]["live"], 2)
            h = s.health()["sessions"]
            self.assertGreaterEqual(h["evicted"], 2)
            # Every session comes back with what it knew, the evicted first.
            for sid, name in zip(sids, names):
                self.assertEqual(s.say(sid, "what is my name?"), ["Your name is %s." % name])
                self.assertLessEqual(s.health()["sessions"]["live"], 2)
            self.assertGreaterEqual(s.health()["sessions"]["revived"], 2)
            # A session evicted in the middle of the order goes on with it.
            s.say(sids[0], "I'd like to order")
            s.say(sids[0], "juice")
            for sid in sids[1:]:
                s.say(sid, "hello")
            self.assertEqual(s.info(sids[0])["step"], "food")
            self.assertEqual(s.say(sids[0], "nothing"),
                             ["Nothing to eat, then.", "So that's juice and nothing to eat. Shall I place the order?"])
        finally:
            s.stop()

    def test_finalize_clauses_run_when_a_conversation_ends_not_when_it_leaves_memory(self):
        log = os.path.join(self.dir, "..", os.path.basename(self.dir) + "-finalize.log")
        brain = os.path.join(self.dir, "..", os.path.basename(self.dir) + "-final.vlf")
        with open(brain, "w", newline="") as f:
            f.write("Velmor 9.0 Velmor-Language File\r\n"
                    "For-Mode 0,0\r\n  Response {Yes?},Just Text,{},{}\r\n"
                    "For-Mode 0,0\r\n  Fragment Finalize,0,0, {}, {}, {}\r\n"
                    "  Response {},Log This,{%s},{ended}\r\n" % log)

        def logged():
            return open(log).read().split() if os.path.exists(log) else []

        try:
            s = Server(brain, "--max-live", "1", sessions=self.dir)
            a, _ = s.new_session()
            b, _ = s.new_session()  # a is evicted
            self.assertGreaterEqual(s.health()["sessions"]["evicted"], 1)
            self.assertEqual(logged(), [])
            self.assertEqual(s.request("DELETE", "/v1/sessions/" + b)[0], 204)
            self.assertEqual(logged(), ["ended"])
            s.stop()  # a stays on disk: its conversation goes on
            self.assertEqual(logged(), ["ended"])
            s = Server(brain)
            s.new_session()
            s.stop()  # in memory only: the stop ends it
            self.assertEqual(logged(), ["ended", "ended"])
        finally:
            for path in (log, brain):
                if os.path.exists(path):
                    os.unlink(path)

    def test_idle_sessions_leave_memory(self):
        s = Server(TEST_BRAIN, "--idle-timeout", "1", sessions=self.dir)
        try:
            sid, _ = s.new_session()
            s.say(sid, "my name is Eve")
            deadline = time.time() + 10
            while s.health()["sessions"]["live"] and time.time() < deadline:
                time.sleep(0.2)
            self.assertEqual(s.health()["sessions"]["live"], 0)
            self.assertEqual(self.files(), [sid + ".vlsession"])
            self.assertEqual(s.say(sid, "what is my name"), ["Your name is Eve."])
        finally:
            s.stop()
        # Without a folder the record waits in memory, while the server runs.
        s = Server(TEST_BRAIN, "--idle-timeout", "1")
        try:
            sid, _ = s.new_session()
            s.say(sid, "my name is Ida")
            deadline = time.time() + 10
            while s.health()["sessions"]["live"] and time.time() < deadline:
                time.sleep(0.2)
            self.assertEqual(s.health()["sessions"]["live"], 0)
            self.assertEqual(s.say(sid, "what is my name"), ["Your name is Ida."])
        finally:
            s.stop()

    def wait_for_files(self, want):
        deadline = time.time() + 10
        while self.files() != want and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.files(), want)

    def test_sessions_past_the_ttl_are_removed_with_their_files(self):
        s = Server(TEST_BRAIN, sessions=self.dir)
        stored = [s.new_session()[0] for _ in range(2)]
        s.stop()
        time.sleep(1.2)  # quiet past the TTL of the next server
        s = Server(TEST_BRAIN, "--session-ttl", "1", sessions=self.dir)
        try:
            self.wait_for_files([])  # stored ones: removed at once
            live, _ = s.new_session()
            self.assertEqual(s.say(live, "my name is Tom"), ["Hello, Tom!"])
            self.wait_for_files([live + ".vlsession"])
            self.wait_for_files([])  # live ones: a second after their last request
            for sid in stored + [live]:
                status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "hi"})
                self.assertEqual((status, data["error"]), (404, "unknown_session"))
            self.assertEqual(s.health()["sessions"]["expired"], 3)
        finally:
            s.stop()

    def test_stored_session_bytes_are_capped(self):
        s = Server(TEST_BRAIN, sessions=self.dir)
        first, _ = s.new_session()
        s.stop()
        size = os.path.getsize(os.path.join(self.dir, first + ".vlsession"))
        s = Server(TEST_BRAIN, "--max-session-bytes", str(size * 5 // 2), sessions=self.dir)
        try:
            second, _ = s.new_session()  # two records fit, a third does not
            status, data, _ = s.request("POST", "/v1/sessions")
            self.assertEqual((status, data["error"]), (503, "server_full"))
            self.assertEqual(s.say(first, "my name is Una"), ["Hello, Una!"])  # those stored go on
            self.assertEqual(s.request("DELETE", "/v1/sessions/" + second)[0], 204)
            self.assertEqual(s.request("POST", "/v1/sessions")[0], 201)
        finally:
            s.stop()

    def test_an_unreadable_session_file_is_reported_and_left_alone(self):
        bad = "ab" * 16
        path = os.path.join(self.dir, bad + ".vlsnap")
        with open(path, "wb") as f:
            f.write(b"this is no snapshot\n")
        with open(os.path.join(self.dir, "notes.txt"), "wb") as f:
            f.write(b"not ours\n")
        s = Server(TEST_BRAIN, sessions=self.dir)
        try:
            status, data, _ = s.request("POST", "/v1/sessions/%s/messages" % bad, {"text": "hi"})
            self.assertEqual((status, data["error"]), (500, "session_unreadable"))
            status, data, _ = s.request("GET", "/v1/sessions/notes")
            self.assertEqual((status, data["error"]), (404, "unknown_session"))
        finally:
            _, _, err = s.stop()
        self.assertIn("cannot be read back", err)
        self.assertIn("earlier server", err)
        self.assertNotIn(bad, err)  # the log names sessions by a prefix of the id only
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"this is no snapshot\n")


class Events(unittest.TestCase):
    def test_volition_arrives_as_events_and_a_stream_resumes(self):
        s = Server(TEST_BRAIN)
        try:
            sid, replies = s.new_session()
            self.assertEqual(replies, ["Hello from the test brain."])
            stream = EventStream(s, sid)
            self.assertEqual(stream.status, 200)
            self.assertEqual(stream.r.getheader("Content-Type"), "text/event-stream")
            first = stream.next_event()
            self.assertEqual(first["event"], "volition")
            self.assertEqual(json.loads(first["data"]), {"text": "Are you still there?"})
            # A turn's replies come back with the turn, never as events.
            self.assertEqual(s.say(sid, "my name is Flo"), ["Hello, Flo!"])
            second = stream.next_event()
            self.assertGreater(int(second["id"]), int(first["id"]))
            stream.close()
            # A client that reconnects with the last id it saw gets what came after.
            time.sleep(1.5)
            again = EventStream(s, sid, last_event_id=second["id"])
            self.assertEqual(int(again.next_event()["id"]), int(second["id"]) + 1)
            again.close()
            status, data, _ = s.request("GET", "/v1/sessions/%s/events" % ("1" * 32))
            self.assertEqual((status, data["error"]), (404, "unknown_session"))
            # Deleting the session ends its stream.
            stream = EventStream(s, sid)
            s.request("DELETE", "/v1/sessions/" + sid)
            deadline = time.time() + 5
            while stream.next_event(timeout=5) is not None and time.time() < deadline:
                pass
            self.assertLess(time.time(), deadline)
        finally:
            s.stop()

    def test_unread_volition_keeps_the_newest_lines_within_its_caps(self):
        # The test brain says "Are you still there?" (20 bytes) about once a
        # second. Two lines fit under each cap; with no stream open the
        # oldest go and one mark, carrying the id of the last line dropped,
        # says how many, right before the lines kept.
        for cap in (["--max-queued-lines", "2"], ["--max-queued-bytes", "50"]):
            s = Server(TEST_BRAIN, *cap)
            try:
                sid, _ = s.new_session()
                time.sleep(5)
                stream = EventStream(s, sid)
                mark, *kept = [stream.next_event(timeout=2) for _ in range(3)]
                stream.close()
                self.assertEqual(mark["event"], "dropped", cap)
                dropped = json.loads(mark["data"])["dropped"]
                self.assertGreaterEqual(dropped, 2, cap)
                self.assertEqual([(e["event"], json.loads(e["data"])["text"]) for e in kept],
                                 [("volition", "Are you still there?")] * 2, cap)
                self.assertEqual([int(e["id"]) for e in kept], [int(mark["id"]) + 1, int(mark["id"]) + 2], cap)
            finally:
                s.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
