"""The real parts of the cluster tests, each started on a free loopback
port in a temporary folder and stopped at the end: redis-server with
deploy/redis.conf, `velmor serve` replicas started with the ExecStart line
of deploy/velmor-serve@.service, and haproxy with deploy/haproxy.cfg (its
listening address and server lines replaced by the test's own).

A program that is missing fails the test with the Debian package to
install; nothing is skipped.
"""
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_support import DEMO, DEMO_DB, VELMOR, EventStream, Server  # noqa: E402,F401

DEPLOY = os.environ.get("DEPLOY", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "deploy"))
HERE = os.path.dirname(os.path.abspath(__file__))
COUNTER = os.path.join(HERE, "counter.vlf")


def require(program, package):
    path = shutil.which(program) or (os.path.exists("/usr/sbin/" + program) and "/usr/sbin/" + program)
    if not path:
        raise AssertionError("%s is missing: install the Debian package %s (scripts/install-deps does)"
                             % (program, package))
    return path


def redis_module():
    try:
        import redis
    except ImportError as e:
        raise AssertionError("the Python Redis client is missing: install the Debian package python3-redis") from e
    return redis


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            if predicate():
                return
        except Exception:  # noqa: not up yet (refused, reset, Redis still loading)
            pass
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Redis:
    """redis-server with deploy/redis.conf, on its own port and folder."""

    def __init__(self, work):
        self.binary = require("redis-server", "redis-server")
        self.port = free_port()
        self.dir = os.path.join(work, "redis")
        os.makedirs(self.dir, exist_ok=True)
        self.log = os.path.join(work, "redis.log")
        self.proc = None
        self.start()

    def start(self):
        cmd = [self.binary, os.path.join(DEPLOY, "redis.conf"), "--port", str(self.port), "--dir", self.dir,
               "--bind", "127.0.0.1", "--daemonize", "no", "--logfile", self.log, "--save", ""]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.client().ping(), 20, "redis-server to answer")

    def client(self):
        return redis_module().Redis(host="127.0.0.1", port=self.port, socket_timeout=5)

    @property
    def url(self):
        return "redis://127.0.0.1:%d/0" % self.port

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.kill()


def unit_command(port, env):
    """The ExecStart line of the systemd unit, as systemd would run it for
    instance `port` with the environment `env`."""
    with open(os.path.join(DEPLOY, "velmor-serve@.service")) as f:
        line = next(l for l in f if l.startswith("ExecStart="))
    words = []
    for word in shlex.split(line[len("ExecStart="):]):
        word = word.replace("%i", str(port))
        m = re.fullmatch(r"\$\{(\w+)\}", word)
        if m:
            words.append(env[m.group(1)])
        elif re.fullmatch(r"\$(\w+)", word):
            words += shlex.split(env.get(word[1:], ""))
        else:
            words.append(word)
    assert words[0] == "/usr/bin/velmor", words
    words[0] = VELMOR
    return words


class Replica(Server):
    """One `velmor serve` replica on a port of its own."""

    def __init__(self, port, env):
        self.env = env
        super().__init__(cmd=unit_command(port, env))
        self.name = self.banner[2].split("(replica ")[1].rstrip(")")


class Endpoint(Server):
    """A client of an address only (HAProxy's): the requests of Server."""

    def __init__(self, port):  # noqa: no process of its own
        self.host, self.port = "127.0.0.1", port


class HAProxy:
    """haproxy with deploy/haproxy.cfg in front of the given ports (with
    `balance` in place of its balance lines when given)."""

    def __init__(self, work, ports, balance=None):
        self.binary = require("haproxy", "haproxy")
        self.port = free_port()
        with open(os.path.join(DEPLOY, "haproxy.cfg")) as f:
            config = f.read()
        config = re.sub(r"(?m)^(\s*bind )\S+", r"\g<1>127.0.0.1:%d" % self.port, config)
        servers = "".join("    server r%d 127.0.0.1:%d\n" % (i + 1, p) for i, p in enumerate(ports))
        config, n = re.subn(r"(?ms)(^\s*# replicas begin\n).*?(^\s*# replicas end)",
                            lambda m: m.group(1) + servers + m.group(2), config)
        assert n == 1, "deploy/haproxy.cfg lost its replica markers"
        if balance:
            config = re.sub(r"(?m)^\s*hash-type .*\n", "", config)
            config, n = re.subn(r"(?m)^(\s*)balance .*$", lambda m: m.group(1) + "balance " + balance, config)
            assert n == 1, "deploy/haproxy.cfg has no balance line"
        self.config = os.path.join(work, "haproxy.cfg")
        with open(self.config, "w") as f:
            f.write(config)
        self.log = open(os.path.join(work, "haproxy.log"), "ab")
        self.proc = subprocess.Popen([self.binary, "-db", "-f", self.config], stdout=self.log, stderr=self.log)
        self.endpoint = Endpoint(self.port)
        try:
            wait_until(lambda: self.proc.poll() is not None or self.endpoint.request("GET", "/v1/ready")[0] == 200,
                       20, "haproxy to forward")
            if self.proc.poll() is not None:
                raise AssertionError("haproxy ended at start (haproxy.log says why)")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class Cluster:
    """Redis, `replicas` replicas of brain over it, and HAProxy in front."""

    # Tests and HAProxy all come from 127.0.0.1: no per-address limits, and
    # HAProxy's X-Forwarded-For believed.
    DEFAULT_OPTIONS = ("--rate 0 --create-rate 0 --client-concurrency 64 --streams-per-client 64 "
                       "--trusted-proxy 127.0.0.1")

    def __init__(self, brain_args, replicas=3, options=DEFAULT_OPTIONS, balance=None):
        self.work = tempfile.mkdtemp(prefix="velmor-cluster-")
        self.redis = self.haproxy = None
        self.replicas = []
        self.balance = balance
        try:
            self.start(brain_args, replicas, options)
        except BaseException:
            print(self.logs())
            self.stop()
            raise

    def start(self, brain_args, replicas, options):
        self.redis = Redis(self.work)
        self.env = dict(os.environ)
        self.env.update({"VELMOR_STORE": self.redis.url, "VELMOR_BRAIN": brain_args[0],
                         "VELMOR_SERVE_OPTIONS": " ".join(shlex.quote(a) for a in brain_args[1:]) + " " + options})
        self.ports = [free_port() for _ in range(replicas)]
        self.replicas = [None] * replicas
        for i in range(replicas):
            self.start_replica(i)
        self.haproxy = HAProxy(self.work, self.ports, self.balance)
        self.proxy = self.haproxy.endpoint

    def start_replica(self, i):
        self.replicas[i] = Replica(self.ports[i], self.env)
        return self.replicas[i]

    def replica_named(self, name):
        return next(r for r in self.replicas if r and r.name == name)

    def owner(self, sid):
        """The replica that wrote the session last."""
        return self.redis.client().hget("velmor:{%s}:s" % sid, "own").decode()

    def logs(self):
        out = "".join("== replica %d\n%s" % (i, r.log()[-4000:]) for i, r in enumerate(self.replicas) if r)
        for name in sorted(os.listdir(self.work)):
            if name.endswith(".log"):
                with open(os.path.join(self.work, name), errors="replace") as f:
                    out += "== %s\n%s" % (name, f.read()[-4000:])
        return out

    def stop(self):
        try:
            # All at once; the second SIGTERM (in stop) ends the drain.
            for r in self.replicas:
                if r and r.proc.poll() is None:
                    r.proc.send_signal(signal.SIGTERM)
            for r in self.replicas:
                if r and r.proc.poll() is None:
                    r.stop()
            if self.haproxy:
                self.haproxy.stop()
        finally:
            if self.redis:
                self.redis.stop()
            shutil.rmtree(self.work, ignore_errors=True)
