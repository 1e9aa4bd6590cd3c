"""`velmor serve` replicas over one Redis behind HAProxy, all real and all
on loopback: any replica serves any turn and the conversation is the one a
single process has, turns of one session on two replicas at once are
answered once each and in order, replicas killed with SIGKILL in the
middle of turns lose no acknowledged turn, Redis killed and restarted
(AOF) loses nothing, a replica stopped past its lease cannot overwrite a
newer record, and the faults of the store have their answers.

Run one group with `cluster_test.py GROUP` (CTest runs each group as a
test of its own); every group ends within a minute or two."""
import json
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cluster_support import (COUNTER, DEMO, DEMO_DB, VELMOR, Cluster, EventStream, Server,  # noqa: E402
                             free_port, redis_module, wait_until)


def quick_demo(work):
    """The demo with a volition delay of a second or so (the demo's is a minute)."""
    with open(DEMO, "rb") as f:
        script = f.read()
    assert b"{694444E-9}" in script
    path = os.path.join(work, "demo-quick.vlf")
    with open(path, "wb") as f:
        f.write(script.replace(b"{694444E-9}", b"{1E-5}"))
    return [path, "--fact", "LorewellFolder=" + DEMO_DB + "/"]


def say(endpoint, sid, text, tries=200):
    """A turn, sent again while the answer is one that says nothing happened
    (409 busy or conflict, 502/503 while a replica dies): (status, body)."""
    for _ in range(tries):
        try:
            status, body, headers = endpoint.request("POST", "/v1/sessions/%s/messages" % sid, {"text": text})
        except OSError:
            time.sleep(0.02)
            continue
        if status in (409, 502, 503, 504):
            time.sleep(0.02)
            continue
        return status, body
    raise AssertionError("no answer for %r after %d tries" % (text, tries))


def count(endpoint, sid, text="x"):
    status, body = say(endpoint, sid, text)
    assert status == 200, (status, body)
    return int(body["replies"][0])


# The demo conversation: names, thresholds, the order procedure with its
# menu call, random jokes (seeded), the common-sense lookup, a pattern the
# brain teaches itself, the quiz mode.
DEMO_TURNS = ["my name is Ann", "how are you?", "how are you?", "how are you?", "what is my name?",
              "I'd like to order", "menu", "back", "tea", "a muffin", "yes", "tell me a joke", "tell me a joke",
              "tell me a joke", "what is the capital of Spain?", "what is a penguin?",
              "when I say ping, you say pong", "ping", "what is 12 times 7?", "quiz", "hi"]


def converse(endpoint, sid, turns):
    """Every turn's status and body as bytes of JSON."""
    out = []
    for t in turns:
        status, body = say(endpoint, sid, t)
        out.append((t, status, json.dumps(body, sort_keys=True)))
    return out


class RoundRobin(unittest.TestCase):
    """The demo through HAProxy, each turn on another replica, gives what
    one process gives, byte for byte; volition said on one replica is read
    from another. HAProxy as deployed keeps each session on one replica."""

    def test_the_deployed_balance_keeps_a_session_on_one_replica(self):
        cluster = Cluster([COUNTER])
        try:
            sessions = [cluster.proxy.new_session()[0] for _ in range(12)]
            owners = {}
            for turn in range(1, 4):
                for sid in sessions:
                    self.assertEqual(count(cluster.proxy, sid), turn)
                    owners.setdefault(sid, set()).add(cluster.owner(sid))
            self.assertTrue(all(len(o) == 1 for o in owners.values()), owners)
            self.assertGreater(len(set.union(*owners.values())), 1)  # and not all on one
        finally:
            cluster.stop()

    def test_the_demo_is_the_same_conversation(self):
        work = tempfile.mkdtemp(prefix="velmor-rr-")
        brain = quick_demo(work)
        single = Server(*brain, "--seed", "7")
        try:
            sid, hello = single.new_session()
            expected = converse(single, sid, DEMO_TURNS[:6])
            stream = EventStream(single, sid)
            expected_events = [json.loads(stream.next_event(timeout=20)["data"]) for _ in range(2)]
            stream.close()
            expected += converse(single, sid, DEMO_TURNS[6:])
        finally:
            single.stop()

        # Each turn on another replica: every copy is stale when its turn comes.
        cluster = Cluster(brain, options=Cluster.DEFAULT_OPTIONS + " --seed 7", balance="roundrobin")
        try:
            proxy = cluster.proxy
            status, body, _ = proxy.request("POST", "/v1/sessions")
            self.assertEqual(status, 201)
            self.assertEqual(body["replies"], hello)
            csid = body["id"]
            owners = [cluster.owner(csid)]
            got = []
            for t in DEMO_TURNS[:6]:
                got += converse(proxy, csid, [t])
                owners.append(cluster.owner(csid))
            # Volition speaks on the replica that wrote last; its words are
            # read from another replica's stream.
            speaker = cluster.replica_named(owners[-1])
            listener = next(r for r in cluster.replicas if r is not speaker)
            stream = EventStream(listener, csid)
            raw = [stream.next_event(timeout=20) for _ in range(2)]
            stream.close()
            events = [json.loads(e["data"]) for e in raw]
            # Last-Event-ID resumes on any replica, and after a restart.
            third = next(r for r in cluster.replicas if r is not speaker and r is not listener)
            i = cluster.replicas.index(third)
            third.kill()
            third = cluster.start_replica(i)
            again = EventStream(third, csid, last_event_id=raw[0]["id"])
            self.assertEqual(again.next_event(timeout=10), raw[1])
            again.close()
            for t in DEMO_TURNS[6:]:
                got += converse(proxy, csid, [t])
                owners.append(cluster.owner(csid))
            self.assertEqual(events, expected_events)
            self.assertEqual(got, expected)
            # Round robin: no turn was answered by the replica of the turn before.
            self.assertTrue(all(a != b for a, b in zip(owners, owners[1:])), owners)
            self.assertGreaterEqual(len(set(owners)), 3)  # the restarted replica has a name of its own
        finally:
            cluster.stop()


class TwoClients(unittest.TestCase):
    """Two clients send turns for one session to two replicas at once:
    each turn is answered once, in an order the record agrees with."""

    def test_no_lost_update(self):
        cluster = Cluster([COUNTER])
        try:
            a, b = cluster.replicas[0], cluster.replicas[1]
            sid, _ = a.new_session()
            per_client = 150
            seen = {"a": [], "b": []}

            def client(name, replica):
                for _ in range(per_client):
                    seen[name].append(count(replica, sid))

            threads = [threading.Thread(target=client, args=("a", a)), threading.Thread(target=client, args=("b", b))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            both = seen["a"] + seen["b"]
            # Every count from 1 to 300 was answered exactly once ...
            self.assertEqual(sorted(both), list(range(1, 2 * per_client + 1)))
            # ... each client's in the order it sent them ...
            for name in seen:
                self.assertEqual(seen[name], sorted(seen[name]), name)
            # ... and the record counts every one of them.
            self.assertEqual(count(cluster.replicas[2], sid), 2 * per_client + 1)
        finally:
            cluster.stop()


class KillReplicas(unittest.TestCase):
    """SIGKILL of a replica in the middle of turns, 50 times, under load
    through HAProxy: every acknowledged turn is in the record, the
    conversations go on on the other replicas, no session is lost."""

    ROUNDS = 50

    def test_kill_nine_under_load(self):
        cluster = Cluster([COUNTER])
        try:
            proxy = cluster.proxy
            sessions = [proxy.new_session()[0] for _ in range(24)]
            acked = {sid: [] for sid in sessions}
            attempts = {sid: 0 for sid in sessions}
            stop = threading.Event()
            errors = []

            def client(sids):
                try:
                    while not stop.is_set():
                        for sid in sids:
                            attempts[sid] += 1
                            try:
                                status, body, _ = proxy.request("POST", "/v1/sessions/%s/messages" % sid,
                                                                {"text": "x"})
                            except OSError:
                                continue
                            if status == 200:
                                acked[sid].append(int(body["replies"][0]))
                            elif status not in (409, 502, 503, 504):
                                errors.append((sid, status, body))
                except Exception as e:  # noqa: the test reports it
                    errors.append(repr(e))

            threads = [threading.Thread(target=client, args=(sessions[i::8],)) for i in range(8)]
            for t in threads:
                t.start()
            rng = random.Random(25)
            started = time.time()
            for _ in range(self.ROUNDS):
                time.sleep(rng.uniform(0.05, 0.2))
                i = rng.randrange(len(cluster.replicas))
                cluster.replicas[i].kill()
                cluster.start_replica(i)
            stop.set()
            for t in threads:
                t.join()
            elapsed = time.time() - started
            self.assertEqual(errors, [])
            total = sum(len(v) for v in acked.values())
            self.assertGreater(total, 10 * self.ROUNDS, "too few turns under load")
            # The kills cut turns short: some were never answered.
            self.assertGreater(sum(attempts.values()) - total, 0)
            for sid in sessions:
                got = acked[sid]
                # Acknowledged counts only grow, never repeat ...
                self.assertEqual(got, sorted(set(got)), sid)
                # ... and the record holds all of them (an unacknowledged
                # turn may have been written before its replica died).
                final = count(proxy, sid) - 1
                self.assertGreaterEqual(final, got[-1] if got else 0, sid)
                self.assertLessEqual(final, attempts[sid], sid)
            print("%d kills in %.1f s, %d acknowledged turns" % (self.ROUNDS, elapsed, total))
        finally:
            cluster.stop()


class RedisRestart(unittest.TestCase):
    """Redis killed (SIGKILL) and started again from its append-only file:
    while it is away, turns get 503 store_unavailable with Retry-After and
    /v1/ready says 503; then the replicas recover by themselves and every
    conversation goes on where it was."""

    def test_kill_and_restart(self):
        cluster = Cluster([COUNTER])
        try:
            proxy = cluster.proxy
            sessions = [proxy.new_session()[0] for _ in range(10)]
            last = {sid: 0 for sid in sessions}
            for _ in range(5):
                for sid in sessions:
                    last[sid] = count(proxy, sid)
            cluster.redis.kill()
            replica = cluster.replicas[0]
            status, body, headers = replica.request("POST", "/v1/sessions/%s/messages" % sessions[0], {"text": "x"})
            self.assertEqual((status, body["error"]), (503, "store_unavailable"))
            self.assertIn("Retry-After", headers)
            self.assertEqual(replica.request("GET", "/v1/ready")[0], 503)
            self.assertEqual(replica.request("POST", "/v1/sessions")[0], 503)
            cluster.redis.start()
            wait_until(lambda: replica.request("GET", "/v1/ready")[0] == 200, 10, "the replica to be ready again")
            for sid in sessions:
                self.assertEqual(count(proxy, sid), last[sid] + 1, sid)
        finally:
            cluster.stop()


class StaleReplica(unittest.TestCase):
    """A replica stopped (SIGSTOP) in the middle of a turn, past its lease:
    another replica serves the session meanwhile; when the first goes on
    (SIGCONT) its write is refused and its reply is not sent. A replica
    stopped in a turn it ran without the lease (its copy was current)
    cannot write either: it runs the turn again after the other's."""

    def test_paused_past_the_lease(self):
        cluster = Cluster([COUNTER])
        try:
            a, b = cluster.replicas[0], cluster.replicas[1]
            sid, _ = a.new_session()
            self.assertEqual(count(a, sid), 1)
            # b wrote past a's copy: a's turns take the lease from now on.
            self.assertEqual(count(b, sid), 2)
            self.assertEqual(count(a, sid), 3)
            result = {}

            def slow_turn():
                result["answer"] = a.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "slow"})

            t = threading.Thread(target=slow_turn)
            t.start()
            # The slow turn runs on a with the lease; stopped, a renews it no more.
            wait_until(lambda: cluster.redis.client().exists("velmor:{%s}:l" % sid), 5, "a's lease")
            a.proc.send_signal(signal.SIGSTOP)
            try:
                time.sleep(0.1)
                self.assertEqual(count(b, sid), 4)  # waits out a's lease (1 s), then goes on
                self.assertEqual(count(b, sid), 5)
            finally:
                a.proc.send_signal(signal.SIGCONT)
            t.join()
            status, body, _ = result["answer"]
            self.assertEqual((status, body["error"]), (409, "session_conflict"))
            # The record is b's: a's turn never happened.
            self.assertEqual(count(cluster.replicas[2], sid), 6)
            self.assertEqual(count(a, sid), 7)
            metrics = a.request("GET", "/metrics")[1].decode()
            self.assertRegex(metrics, r"(?m)^velmor_stale_writes_total 1$")
        finally:
            cluster.stop()

    def test_paused_in_a_turn_without_the_lease(self):
        cluster = Cluster([COUNTER])
        try:
            a, b, c = cluster.replicas
            sid, _ = a.new_session()
            self.assertEqual(count(a, sid), 1)  # a wrote last: its copy is current
            result = {}

            def slow_turn():
                result["answer"] = say(a, sid, "slow")

            t = threading.Thread(target=slow_turn)
            t.start()
            # The slow turn (most of a second) holds no lease: b need not wait.
            time.sleep(0.2)
            a.proc.send_signal(signal.SIGSTOP)
            try:
                self.assertFalse(cluster.redis.client().exists("velmor:{%s}:l" % sid))
                started = time.time()
                self.assertEqual(count(b, sid), 2)
                self.assertLess(time.time() - started, 0.9)
            finally:
                a.proc.send_signal(signal.SIGCONT)
            t.join()
            # a's first run was refused; it ran again on b's record.
            status, body = result["answer"]
            self.assertEqual((status, body["replies"]), (200, ["3"]))
            self.assertEqual(count(c, sid), 4)
            self.assertEqual(count(a, sid), 5)
            metrics = a.request("GET", "/metrics")[1].decode()
            self.assertRegex(metrics, r"(?m)^velmor_stale_writes_total 0$")
        finally:
            cluster.stop()


class StoreFaults(unittest.TestCase):
    """What the store's faults get: Redis unreachable at start, a record
    that cannot be read, a Redis that stops answering; and what /v1/ready
    and /metrics say."""

    def test_unreachable_at_start(self):
        port = free_port()
        brain = COUNTER
        import subprocess
        p = subprocess.run([VELMOR, "serve", "--port", "0", "--store", "redis://127.0.0.1:%d/0" % port, brain],
                           capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"cannot use the session store redis://127.0.0.1:%d/0" % port, p.stderr)
        for bad, why in [("redis://", b"names its host"), ("redis://h:0/0", b"port"), ("redis://h:1/x", b"database"),
                         ("redis://:pw@h:1/0", b"VELMOR_REDIS_PASSWORD"), ("unix://rel", b"full path"),
                         ("http://h", b"redis://HOST:PORT/DB")]:
            p = subprocess.run([VELMOR, "serve", "--port", "0", "--store", bad, brain], capture_output=True,
                               timeout=30)
            self.assertEqual(p.returncode, 2, bad)
            self.assertIn(why, p.stderr, bad)

    def test_unreadable_record_and_slow_redis(self):
        cluster = Cluster([COUNTER], replicas=2)
        try:
            a, b = cluster.replicas
            r = cluster.redis.client()
            sid, _ = a.new_session()
            self.assertEqual(count(a, sid), 1)
            key = "velmor:{%s}:s" % sid
            record = r.hget(key, "rec")
            self.assertTrue(record.startswith(b"Velmor-Session-Record 1\n"))
            self.assertIn(("id %s\n" % sid).encode(), record)
            # One byte changed: b (whose copy is not current) must read it.
            i = record.index(b"fact N")
            broken = record[:i] + b"fact M" + record[i + 6:]
            r.hset(key, "rec", broken)
            r.hincrby(key, "ver", 1)
            for _ in range(3):
                status, body, _ = b.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "x"})
                self.assertEqual((status, body["error"]), (500, "session_unreadable"))
            self.assertEqual(r.hget(key, "rec"), broken)  # left as it is
            self.assertEqual(b.wait_log("cannot be read back").count("cannot be read back"), 1)  # said once, not read again

            # A Redis that does not answer: a bounded wait, then 503; back
            # when it answers again.
            sid2, _ = a.new_session()
            cluster.redis.proc.send_signal(signal.SIGSTOP)
            try:
                started = time.time()
                status, body, headers = a.request("POST", "/v1/sessions/%s/messages" % sid2, {"text": "x"})
                waited = time.time() - started
                self.assertEqual((status, body["error"]), (503, "store_unavailable"))
                self.assertIn("Retry-After", headers)
                self.assertLess(waited, 5)
            finally:
                cluster.redis.proc.send_signal(signal.SIGCONT)
            wait_until(lambda: a.request("GET", "/v1/ready")[0] == 200, 10, "the replica to be ready again")
            self.assertEqual(count(a, sid2), 1)  # the failed turn left nothing
            metrics = a.request("GET", "/metrics")[1].decode()
            from prometheus_client.parser import text_string_to_metric_families
            families = {f.name: f for f in text_string_to_metric_families(metrics)}
            turns = {s.labels["outcome"]: s.value for s in families["velmor_turns"].samples
                     if s.name == "velmor_turns_total"}
            self.assertGreaterEqual(turns["ok"], 2)
            self.assertGreaterEqual(turns["unavailable"], 1)
            self.assertGreaterEqual(families["velmor_store_errors"].samples[0].value, 1)
            self.assertIn("velmor_turn_duration_seconds", families)
        finally:
            cluster.stop()

    def test_sessions_expire(self):
        cluster = Cluster([COUNTER], replicas=1, options=Cluster.DEFAULT_OPTIONS + " --session-ttl 1")
        try:
            a = cluster.replicas[0]
            sid, _ = a.new_session()
            self.assertEqual(count(a, sid), 1)
            ttl = cluster.redis.client().pttl("velmor:{%s}:s" % sid)
            self.assertTrue(0 < ttl <= 1000, ttl)
            time.sleep(1.5)
            status, body, _ = a.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "x"})
            self.assertEqual((status, body["error"]), (404, "unknown_session"))
        finally:
            cluster.stop()

    def test_an_idle_session_stops_speaking_on_every_replica(self):
        # Volition speaks for a live session on one replica at a time; past
        # --idle-timeout with no request and no stream open it stops, and
        # no other replica takes it up, until the session's next request.
        work = tempfile.mkdtemp(prefix="velmor-idle-")
        chatty = os.path.join(work, "chatty.vlf")
        with open(chatty, "w") as f:
            f.write("Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {?},Just Text,{},{}\n"
                    "For-Mode 0,0\n  Fragment Volition,0,0, {1E-6}, {}, {}\n  Response {tick},Just Text,{},{}\n")
        cluster = Cluster([chatty], options=Cluster.DEFAULT_OPTIONS + " --idle-timeout 2")
        try:
            events = cluster.redis.client()
            sid, _ = cluster.proxy.new_session()
            for _ in range(3):  # its brain in memory on every replica
                self.assertEqual(say(cluster.proxy, sid, "hi"), (200, {"replies": ["?"]}))
            said = lambda: events.xlen("velmor:{%s}:e" % sid)  # noqa: E731
            wait_until(lambda: said() >= 1, 10, "the brain to speak by itself")
            time.sleep(3.5)  # idle past the timeout
            quiet = said()
            time.sleep(3)
            self.assertEqual(said(), quiet)  # no replica speaks for it
            self.assertEqual(say(cluster.replicas[1], sid, "hi")[0], 200)
            wait_until(lambda: said() > quiet, 10, "the brain to speak again after a request")
        finally:
            cluster.stop()
            shutil.rmtree(work, ignore_errors=True)

    def test_unread_volition_keeps_the_newest_lines_within_both_caps(self):
        # The brain says a line of 20 bytes about once a second; two fit
        # under 50 bytes, where the line cap would keep three. A reader that
        # comes late, through a replica that did not hear them, gets one
        # mark of all the lines it missed, then only the newest two; and a
        # stream resumed on a third replica goes on after the last it saw.
        work = tempfile.mkdtemp(prefix="velmor-caps-")
        nudge = os.path.join(work, "nudge.vlf")
        with open(nudge, "w") as f:
            f.write("Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {?},Just Text,{},{}\n"
                    "For-Mode 0,0\n  Fragment Volition,0,0, {1E-6}, {}, {}\n"
                    "  Response {Are you still there?},Just Text,{},{}\n")
        cluster = Cluster([nudge], options=Cluster.DEFAULT_OPTIONS + " --max-queued-lines 3 --max-queued-bytes 50")
        try:
            sid, _ = cluster.replicas[0].new_session()
            speaker = cluster.replica_named(cluster.owner(sid))
            late, third = [r for r in cluster.replicas if r is not speaker]
            store = cluster.redis.client()
            wait_until(lambda: int(store.hget("velmor:{%s}:s" % sid, "ev") or 0) >= 5, 20, "five lines said")
            stream = EventStream(late, sid)
            mark, *kept = [stream.next_event(timeout=5) for _ in range(3)]
            stream.close()
            self.assertEqual(mark["event"], "dropped")
            self.assertGreaterEqual(int(mark["id"]), 3)
            self.assertEqual(json.loads(mark["data"])["dropped"], int(mark["id"]))  # lines 1 to the mark's id
            self.assertEqual([(e["event"], json.loads(e["data"])["text"]) for e in kept],
                             [("volition", "Are you still there?")] * 2)
            self.assertEqual([int(e["id"]) for e in kept], [int(mark["id"]) + 1, int(mark["id"]) + 2])
            again = EventStream(third, sid, last_event_id=kept[1]["id"])
            after = again.next_event(timeout=10)
            again.close()
            self.assertEqual((after["event"], int(after["id"])), ("volition", int(kept[1]["id"]) + 1))
        finally:
            cluster.stop()
            shutil.rmtree(work, ignore_errors=True)

    def test_session_caps_hold_across_replicas(self):
        # --max-sessions counts the sessions of every replica, expired ones
        # leave it, and --max-session-bytes the bytes of their records.
        cluster = Cluster([COUNTER], replicas=2, options=Cluster.DEFAULT_OPTIONS + " --max-sessions 3 --session-ttl 2")
        try:
            a, b = cluster.replicas
            made = [a.new_session()[0], b.new_session()[0], a.new_session()[0]]
            for r in (a, b):
                status, body, _ = r.request("POST", "/v1/sessions")
                self.assertEqual((status, body["error"]), (503, "server_full"))
            store = b.health()["store"]
            rec = cluster.redis.client()
            self.assertEqual(store["records"], 3)
            self.assertEqual(store["bytes"], sum(rec.hstrlen("velmor:{%s}:s" % sid, "rec") for sid in made))
            size = store["bytes"] // 3  # a new session's record
            self.assertEqual(b.request("DELETE", "/v1/sessions/" + made[0])[0], 204)
            made[0] = a.new_session()[0]  # room again
            self.assertEqual(a.request("POST", "/v1/sessions")[0], 503)
            time.sleep(2.5)  # all three expire
            self.assertEqual(a.health()["store"]["records"], 0)
            for r in (a, b, a):
                r.new_session()
        finally:
            cluster.stop()
        # Room for two new records in all, whichever replica writes them.
        cluster = Cluster([COUNTER], replicas=2,
                          options=Cluster.DEFAULT_OPTIONS + " --max-session-bytes %d" % (size * 5 // 2))
        try:
            a, b = cluster.replicas
            first, second = a.new_session()[0], b.new_session()[0]
            status, body, _ = a.request("POST", "/v1/sessions")
            self.assertEqual((status, body["error"]), (503, "server_full"))
            self.assertEqual(count(b, first), 1)  # those stored go on
            self.assertEqual(a.request("DELETE", "/v1/sessions/" + second)[0], 204)
            self.assertEqual(b.request("POST", "/v1/sessions")[0], 201)
        finally:
            cluster.stop()

    def test_drain_on_sigterm(self):
        cluster = Cluster([COUNTER], replicas=2)
        try:
            a = cluster.replicas[0]
            sid, _ = cluster.proxy.new_session()
            self.assertEqual(count(cluster.proxy, sid), 1)
            a.proc.send_signal(signal.SIGTERM)
            # The unit drains for 3 s: still serving, no longer ready.
            wait_until(lambda: a.request("GET", "/v1/ready")[0] == 503, 2, "a to say it drains")
            self.assertEqual(count(a, sid), 2)
            for n in range(3, 30):
                self.assertEqual(count(cluster.proxy, sid), n)
            code, out, _ = a.stop()
            self.assertEqual(code, 0)
            self.assertIn("draining for 3 s", out)
        finally:
            cluster.stop()


if __name__ == "__main__":
    groups = {"RoundRobin": RoundRobin, "TwoClients": TwoClients, "KillReplicas": KillReplicas,
              "RedisRestart": RedisRestart, "StaleReplica": StaleReplica, "StoreFaults": StoreFaults}
    if len(sys.argv) > 1 and sys.argv[1] in groups:
        suite = unittest.TestLoader().loadTestsFromTestCase(groups[sys.argv.pop(1)])
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
    unittest.main(verbosity=2)
