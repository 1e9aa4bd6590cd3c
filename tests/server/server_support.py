"""Shared pieces of the server tests: starting `velmor serve` on a free
loopback port, and a small HTTP client (standard library only).

The paths come from the environment that CTest sets: VELMOR (the program),
DEMO (the demo brain), DEMO_DB (its Lorewell folder), TEST_BRAIN (the small
brain with a quick volition), ARTIFACTS (where tests leave files to look at).
"""
import http.client
import json
import os
import select
import signal
import subprocess
import tempfile
import threading
import time

VELMOR = os.environ.get("VELMOR", "velmor")
DEMO = os.environ.get("DEMO", "examples/demo/demo.vlf")
DEMO_DB = os.environ.get("DEMO_DB", "")
TEST_BRAIN = os.environ.get("TEST_BRAIN", "tests/server/volition.vlf")
ARTIFACTS = os.environ.get("ARTIFACTS", "test-artifacts")


def scratch_brain(prefix, name, body):
    """A brain of the header and body in a new temporary folder: (folder, path)."""
    work = tempfile.mkdtemp(prefix=prefix)
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("Velmor 9.0 Velmor-Language File\n" + body)
    return work, path


def read_until_closed(sock):
    """Every byte a connection receives until the server closes it."""
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


def demo_args():
    return [DEMO] + (["--fact", "LorewellFolder=" + DEMO_DB + "/"] if DEMO_DB else [])


class Server:
    """`velmor serve` on 127.0.0.1 and a port the system picks (--port 0);
    the URL is read from the first line the server prints."""

    def __init__(self, *args, sessions=None, preexec_fn=None, cwd=None, cmd=None):
        if cmd is None:  # else the whole command line, as given
            cmd = [VELMOR, "serve", "--port", "0", "--host", "127.0.0.1"]
            if sessions:
                cmd += ["--sessions", sessions]
            # Tests make many sessions from one address; the tests of that
            # limit set it themselves.
            if "--create-rate" not in args:
                cmd += ["--create-rate", "0"]
            cmd += list(args)
        self.cmd = cmd
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn, cwd=cwd)
        # Read from the descriptor itself: a buffered reader could hold the
        # lines that select() is then waiting for.
        fd = self.proc.stdout.fileno()
        data = b""
        deadline = time.time() + 20
        while data.count(b"\n") < 3:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.time()))
            if not ready:
                self.proc.kill()
                raise RuntimeError("velmor serve printed no address: " + " ".join(cmd))
            chunk = os.read(fd, 4096)
            if not chunk:
                err = self.proc.stderr.read().decode()
                raise RuntimeError("velmor serve ended at start: " + err)
            data += chunk
        self.banner = data.decode().splitlines()
        # The server's output is read all along, so that it never waits
        # for a full pipe; stop() returns it.
        self._out, self._err = [data[data.index(b"\n", data.index(b"\n", data.index(b"\n") + 1) + 1) + 1:]], []
        self._readers = [threading.Thread(target=self._drain, args=(self.proc.stdout, self._out), daemon=True),
                         threading.Thread(target=self._drain, args=(self.proc.stderr, self._err), daemon=True)]
        for r in self._readers:
            r.start()
        first = self.banner[0]
        self.url = first[first.index("http://"):].strip()
        hostport = self.url[len("http://"):].rstrip("/")
        self.host, port = hostport.rsplit(":", 1)
        assert self.host == "127.0.0.1", self.url  # loopback only, ever
        self.port = int(port)

    def conn(self, timeout=10):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, method, path, body=None, raw=None, headers=None):
        """(status, decoded JSON body or None, response headers)."""
        c = self.conn()
        hdrs = dict(headers or {})
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
            hdrs.setdefault("Content-Type", "application/json")
        if data is None and method in ("POST", "PUT"):
            data = b""
        c.request(method, path, body=data, headers=hdrs)
        r = c.getresponse()
        payload = r.read()
        c.close()
        parsed = None
        if payload and "json" in (r.getheader("Content-Type") or ""):
            parsed = json.loads(payload)
        elif payload:
            parsed = payload
        return r.status, parsed, dict(r.getheaders())

    def new_session(self):
        status, data, _ = self.request("POST", "/v1/sessions")
        assert status == 201, (status, data)
        return data["id"], data["replies"]

    def say(self, sid, text):
        status, data, _ = self.request("POST", "/v1/sessions/%s/messages" % sid, {"text": text})
        assert status == 200, (status, data)
        return data["replies"]

    def info(self, sid):
        status, data, _ = self.request("GET", "/v1/sessions/" + sid)
        assert status == 200, (status, data)
        return data

    def health(self):
        status, data, _ = self.request("GET", "/v1/health")
        assert status == 200
        return data

    def wait_saved(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.health()["sessions"]["unsaved"] == 0:
                return
            time.sleep(0.1)
        raise AssertionError("sessions were not written in time")

    @staticmethod
    def _drain(pipe, into):
        fd = pipe.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            into.append(chunk)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("velmor serve did not stop on %s" % sig)
        for r in self._readers:
            r.join(timeout=5)
        for pipe in (self.proc.stdout, self.proc.stderr):
            pipe.close()
        return self.proc.returncode, b"".join(self._out).decode(), b"".join(self._err).decode()

    def log(self):
        """What the server wrote to standard error so far."""
        return b"".join(list(self._err)).decode(errors="replace")

    def wait_log(self, text, count=1, timeout=10):
        """Standard error once `text` is in it `count` times: a line the
        server wrote may still be in the pipe when its reply has come."""
        deadline = time.time() + timeout
        while True:
            log = self.log()
            if log.count(text) >= count or time.time() >= deadline:
                return log
            time.sleep(0.02)

    def kill(self):
        return self.stop(signal.SIGKILL)


class EventStream:
    """Reads a session's server-sent events."""

    def __init__(self, server, sid, last_event_id=None, timeout=10, source=None):
        self.c = server.conn(timeout=timeout)
        if source:
            self.c.source_address = (source, 0)
        headers = {"Accept": "text/event-stream"}
        if last_event_id is not None:
            headers["Last-Event-ID"] = str(last_event_id)
        self.c.request("GET", "/v1/sessions/%s/events" % sid, headers=headers)
        self.r = self.c.getresponse()
        self.status = self.r.status

    def next_event(self, timeout=10):
        """The next event as a dict of its fields, or None on timeout."""
        deadline = time.time() + timeout
        fields = {}
        while time.time() < deadline:
            line = self.r.readline()
            if not line:
                return None
            line = line.decode().rstrip("\n")
            if line == "":
                if "data" in fields:
                    return fields
                fields = {}
                continue
            if line.startswith(":"):
                continue
            name, _, value = line.partition(":")
            fields[name] = value[1:] if value.startswith(" ") else value
        return None

    def close(self):
        self.c.close()
