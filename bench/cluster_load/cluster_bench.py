"""The cluster benchmark (`make bench-cluster`): turns per second and turn
latency through HAProxy in front of 1, 2 and 4 `velmor serve` replicas
over one Redis (the deploy/ configurations, as the cluster tests start
them), against one process with its sessions folder; then failover: the
next turn of each session of a replica killed with SIGKILL.

The load is velmor_server_load (64 clients with a keep-alive connection
each; sessions created, given their turns, deleted). Each configuration
runs three times and the best run is shown; compare within one run, the
machine is shared. HAProxy runs deploy/haproxy.cfg as it stands (each
session on one replica by a hash of its id); two rows more show what
round robin costs (every turn on another replica) and what Redis's fsync
before every answer costs (appendfsync everysec, which may lose the last
second of turns: for comparison only). Loopback only, every loop bounded.

usage: cluster_bench.py --velmor PROGRAM --load velmor_server_load --db DIR [--quick]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "cluster"))

RESULT = re.compile(r"turns\s+(\d+) of (\d+) in [\d.]+ s: (\d+) turns/s.*?p50 ([\d.]+) ms, p99 ([\d.]+) ms.*?"
                    r"errors\s+(\d+)", re.S)


def keyword_brain(args, path, patterns):
    """The load tool's keyword bot of `patterns` patterns, as make bench-server uses."""
    subprocess.run([args.load, "--keyword-brain", str(patterns), path], check=True)


def load(args, port, sessions, inputs="demo"):
    cmd = [args.load, "--target", str(port), "--sessions", str(sessions), "--turns", "10", "--clients", "64",
           "--limit", "600", "--inputs", inputs]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=900).stdout
    m = RESULT.search(out)
    if not m:
        raise RuntimeError("no result from the load:\n" + out)
    done, total, rate, p50, p99, errors = m.groups()
    return {"turns": int(done), "of": int(total), "rate": int(rate), "p50": float(p50), "p99": float(p99),
            "errors": int(errors) + int(total) - int(done)}


def best(runs):
    return max(runs, key=lambda r: (r["errors"] == 0, r["rate"]))


def files_baseline(args, brain, sessions, tries, inputs):
    from cluster_support import Server
    runs = []
    for _ in range(tries):
        folder = tempfile.mkdtemp(prefix="files-", dir=args.work)
        server = Server(*brain, "--rate", "0", "--max-live", "5000", "--client-concurrency", "64", sessions=folder)
        try:
            runs.append(load(args, server.port, sessions, inputs))
        finally:
            server.stop()
    return best(runs)


def cluster_runs(args, brain, replicas, sessions, tries, inputs, balance=None, fsync=None):
    from cluster_support import Cluster
    runs = []
    for _ in range(tries):
        cluster = Cluster(brain, replicas=replicas, options=Cluster.DEFAULT_OPTIONS + " --max-live 5000",
                          balance=balance)
        try:
            if fsync:
                cluster.redis.client().config_set("appendfsync", fsync)
            runs.append(load(args, cluster.haproxy.port, sessions, inputs))
        finally:
            cluster.stop()
    return best(runs)


def failover(brain, sessions=2000):
    """p50/p99/max of the first turn after a SIGKILL, for every session the
    killed replica wrote last (sent from 32 threads at once, each retried
    until answered)."""
    from cluster_support import Cluster
    cluster = Cluster(brain, replicas=3, options=Cluster.DEFAULT_OPTIONS + " --max-live 5000")
    try:
        proxy = cluster.proxy
        ids = [proxy.new_session()[0] for _ in range(sessions)]
        for sid in ids:
            proxy.say(sid, "hello")
        victim = cluster.replicas[0].name
        r = cluster.redis.client()
        owned = [sid for sid in ids if r.hget("velmor:{%s}:s" % sid, "own").decode() == victim]
        cluster.replicas[0].kill()
        latencies = []
        lock = threading.Lock()

        def worker(part):
            for sid in part:
                start = time.time()
                for _ in range(500):
                    try:
                        status = proxy.request("POST", "/v1/sessions/%s/messages" % sid, {"text": "hello"})[0]
                    except OSError:
                        status = 0
                    if status == 200:
                        break
                    time.sleep(0.01)
                with lock:
                    latencies.append(time.time() - start)

        threads = [threading.Thread(target=worker, args=(owned[i::32],)) for i in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        latencies.sort()
        pick = lambda p: latencies[min(len(latencies) - 1, int(p * len(latencies)))] * 1000  # noqa: E731
        return len(owned), pick(0.5), pick(0.99), latencies[-1] * 1000
    finally:
        cluster.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmor", required=True)
    ap.add_argument("--load", required=True)
    ap.add_argument("--db", default="")
    ap.add_argument("--quick", action="store_true", help="one run each, fewer sessions")
    args = ap.parse_args()
    os.environ["VELMOR"] = os.path.abspath(args.velmor)
    work = args.work = tempfile.mkdtemp(prefix="velmor-cluster-bench-")
    try:
        run(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(args, work):
    demo = [os.path.join(HERE, "..", "..", "examples", "demo", "demo.vlf")]
    if args.db:
        demo += ["--fact", "LorewellFolder=" + os.path.abspath(args.db) + "/"]
    big = os.path.join(work, "keywords-10000.vlf")
    keyword_brain(args, big, 10000)
    tries = 1 if args.quick else 3
    sessions = 200 if args.quick else 2000
    brains = [("demo", demo, "demo"), ("10,000 patterns", [big], "keywords")]
    rows = []
    for name, brain, inputs in brains:
        base = files_baseline(args, brain, sessions, tries, inputs)
        rows.append((name, sessions, "one process, --sessions DIR", base))
        print(rows[-1], flush=True)
        for n in (1, 2, 4):
            rows.append((name, sessions, "%d replica%s, Redis, HAProxy" % (n, "" if n == 1 else "s"),
                         cluster_runs(args, brain, n, sessions, tries, inputs)))
            print(rows[-1], flush=True)
        if name == "demo":
            rows.append((name, sessions, "4 replicas, HAProxy in round robin",
                         cluster_runs(args, brain, 4, sessions, tries, inputs, balance="roundrobin")))
            print(rows[-1], flush=True)
            rows.append((name, sessions, "1 replica, Redis appendfsync everysec",
                         cluster_runs(args, brain, 1, sessions, tries, inputs, fsync="everysec")))
            print(rows[-1], flush=True)
    print()
    print("| brain | sessions | setup | turns/s | p50 ms | p99 ms | errors |")
    print("|---|---:|---|---:|---:|---:|---:|")
    for name, sessions, setup, r in rows:
        print("| %s | %d | %s | %d | %.2f | %.2f | %d |" % (name, sessions, setup, r["rate"], r["p50"], r["p99"],
                                                            r["errors"]))
    for name in [b[0] for b in brains]:
        one = next(r for b, _, s, r in rows if b == name and s.startswith("1 replica"))
        four = next(r for b, _, s, r in rows if b == name and s.startswith("4 replicas"))
        files = next(r for b, _, s, r in rows if b == name and s.startswith("one process"))
        print("%s: 4 replicas / 1 replica = %.2fx turns/s; Redis (1 replica) p50 / files p50 = %.2fx"
              % (name, four["rate"] / max(1, one["rate"]), one["p50"] / max(0.001, files["p50"])))
    owned, p50, p99, worst = failover(demo, 300 if args.quick else 2000)
    print("failover: %d sessions of the killed replica, first turn after the kill p50 %.0f ms, p99 %.0f ms, "
          "max %.0f ms" % (owned, p50, p99, worst))


if __name__ == "__main__":
    main()
