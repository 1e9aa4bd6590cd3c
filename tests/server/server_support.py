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
import time

VELMOR = os.environ.get("VELMOR", "velmor")
DEMO = os.environ.get("DEMO", "examples/demo/demo.vlf")
DEMO_DB = os.environ.get("DEMO_DB", "")
TEST_BRAIN = os.environ.get("TEST_BRAIN", "tests/server/volition.vlf")
ARTIFACTS = os.environ.get("ARTIFACTS", "test-artifacts")


def demo_args():
    return [DEMO] + (["--fact", "LorewellFolder=" + DEMO_DB + "/"] if DEMO_DB else [])


class Server:
    """`velmor serve` on 127.0.0.1 and a port the system picks (--port 0);
    the URL is read from the first line the server prints."""

    def __init__(self, *args, sessions=None, cmd=None, env=None, stderr=subprocess.PIPE):
        if cmd is None:
            cmd = [VELMOR, "serve", "--port", "0", "--host", "127.0.0.1"]
            if sessions:
                cmd += ["--sessions", sessions]
            cmd += list(args)
        self.cmd = cmd
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=stderr, env=env)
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
                err = self.proc.stderr.read().decode() if self.proc.stderr else ""
                raise RuntimeError("velmor serve ended at start: " + err)
            data += chunk
        self.banner = data.decode().splitlines()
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

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            out, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise AssertionError("velmor serve did not stop on %s" % sig)
        return self.proc.returncode, (out or b"").decode(), (err or b"").decode()

    def kill(self):
        return self.stop(signal.SIGKILL)


class EventStream:
    """Reads a session's server-sent events."""

    def __init__(self, server, sid, last_event_id=None, timeout=10):
        self.c = server.conn(timeout=timeout)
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
