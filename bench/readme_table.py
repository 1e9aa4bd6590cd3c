#!/usr/bin/env python3
"""Runs the reply benchmarks three times and writes their table, with the
performance targets and the values measured, into the README between the
markers "<!-- make bench: begin -->" and "<!-- make bench: end -->".

Usage: readme_table.py VELMOR_BENCH README [RUNS]

Each figure is the best of the runs (the machine is shared: a run drifts
against the next); a reply time is the median of the replies of a run.
"""
import json
import subprocess
import sys

BEGIN = "<!-- make bench: begin -->"
END = "<!-- make bench: end -->"
FILTER = "BM_(Reply|Reference|ReplyRemainToken|ReplyTypedToken|ReplyFactToken|Learning|Load)/"
SIZES = [100, 1000, 10000, 100000, 1000000]


def run(bench):
    out = subprocess.run([bench, "--benchmark_filter=" + FILTER, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("benchmark %s failed: %s" % (b["name"], b.get("error_message", "")))
        name = b["name"].split("/min_time")[0].split("/iterations")[0]
        results[name] = b
    return results


def best(runs, name, field, lowest=True):
    values = [r[name][field] for r in runs if name in r and field in r[name]]
    if not values:
        return None
    return min(values) if lowest else max(values)


def us(v):
    if v is None:
        return ""
    if v >= 100:
        return "{:,.0f}".format(v)
    if v >= 10:
        return "%.0f" % v
    return "%.2f" % v if v < 1 else "%.1f" % v


def ms(v):
    """A time in milliseconds to three significant digits: a first reply
    of 40 µs reads 0.04 ms, not 0.000."""
    return "{:.3g} ms".format(v)


def main():
    bench, readme = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    runs = []
    for i in range(count):
        print("run %d of %d ..." % (i + 1, count), flush=True)
        runs.append(run(bench))

    def median(row, n):
        return best(runs, "BM_%s/%d" % (row, n), "median_us")

    def mean(row, n):
        name = "BM_%s/%d" % (row, n)
        values = [r[name]["real_time"] for r in runs if name in r]
        return min(values) if values else None

    lines = []
    head = "| N patterns | " + " | ".join("{:,}".format(n) for n in SIZES) + " |"
    lines += [head, "|---|" + "---:|" * len(SIZES)]

    def row(label, name, kind=median):
        cells = [us(kind(name, n)) for n in SIZES]
        lines.append("| %s | %s |" % (label, " | ".join(cells)))

    def ratio_row(label, a, b):
        cells = []
        for n in SIZES:
            x, y = median(a, n), median(b, n)
            cells.append("%.1f×" % (x / y) if x and y else "")
        lines.append("| %s | %s |" % (label, " | ".join(cells)))

    row("keyword bot, index", "Reply/keyword_index")
    row("keyword bot, reference index", "Reference/keyword_reference")
    ratio_row("keyword bot, index / reference", "Reply/keyword_index", "Reference/keyword_reference")
    row("keyword bot, full scan", "Reply/keyword_full_scan")
    for token, name in [("^Remain{}", "keyword_remain_token"), ("^Input{0}", "keyword_input_token"),
                        ("^Fact{NAME}", "keyword_fact_token"), ("^LastPat{}", "keyword_lastpat_token"),
                        ("^AutoName{}", "keyword_autoname_token")]:
        kind = "ReplyRemainToken" if "remain" in name else ("ReplyFactToken" if "fact" in name else "ReplyTypedToken")
        row('keyword bot, input ending in "%s"' % token, "%s/%s" % (kind, name))
    row("three-word bot, index", "Reply/three_word_index")
    row("three-word bot, reference index", "Reference/three_word_reference")
    ratio_row("three-word bot, index / reference", "Reply/three_word_index", "Reference/three_word_reference")
    row("three-word bot, full scan", "Reply/three_word_full_scan")
    row('three-word bot, input ending in "^Remain{}"', "ReplyRemainToken/three_word_remain_token")
    row('three-word bot, input ending in "^Fact{NAME}"', "ReplyFactToken/three_word_fact_token")
    row("mixed bot, index", "Reply/mixed_index")
    row("mixed bot, index, mean (with the 1% inputs holding a token)", "Reply/mixed_index", mean)
    ratio_row("mixed bot / keyword bot, index", "Reply/mixed_index", "Reply/keyword_index")
    row("mixed bot, full scan", "Reply/mixed_full_scan")

    def load(bot, n, field, lowest=True):
        return best(runs, "BM_Load/%s/%d" % (bot, n), field, lowest)

    learn = best(runs, "BM_Learning/keyword_learning/1000000", "median_us")
    plain = best(runs, "BM_Learning/keyword_not_learning/1000000", "median_us")
    rss_kw_100k, rss_kw_1m = load("keyword", 100000, "rss_MB"), load("keyword", 1000000, "rss_MB")
    rss_3w = load("three_word", 100000, "rss_MB")
    ratios = lambda a, b: [median(a, n) / median(b, n) for n in SIZES if median(a, n) and median(b, n)]
    kw_ratio = max(ratios("Reply/keyword_index", "Reference/keyword_reference") or [0])
    tw_ratio = max(ratios("Reply/three_word_index", "Reference/three_word_reference") or [0])

    def verdict(value, limit):
        return "yes" if value is not None and value <= limit else "**no**"

    targets = [
        ("mixed bot within 2× of the keyword bot, 10,000 (median)", "≤ 2×",
         median("Reply/mixed_index", 10000) / median("Reply/keyword_index", 10000), 2.0, "%.1f×"),
        ("mixed bot within 2× of the keyword bot, 100,000 (median)", "≤ 2×",
         median("Reply/mixed_index", 100000) / median("Reply/keyword_index", 100000), 2.0, "%.1f×"),
        ("mixed bot within 2× of the keyword bot, 100,000 (mean)", "≤ 2×",
         mean("Reply/mixed_index", 100000) / mean("Reply/keyword_index", 100000), 2.0, "%.1f×"),
        ("keyword bot / reference index, worst N up to 1M", "≤ 6×", kw_ratio, 6.0, "%.1f×"),
        ("three-word bot / reference index, worst N up to 1M", "≤ 6×", tw_ratio, 6.0, "%.1f×"),
        ("load with the indexes, keyword 100,000", "≤ 0.15 s", load("keyword", 100000, "load_s"), 0.15, "%.3f s"),
        ("load with the indexes, keyword 1,000,000", "≤ 1.2 s", load("keyword", 1000000, "load_s"), 1.2, "%.2f s"),
        ("first reply after load, keyword 100,000", "≤ 1 ms", load("keyword", 100000, "first_reply_ms"), 1.0, ms),
        ("first reply after load, keyword 1,000,000", "≤ 1 ms", load("keyword", 1000000, "first_reply_ms"), 1.0,
         ms),
        ("learning a pattern per reply / plain reply, keyword 1,000,000", "≤ 3×",
         learn / plain if learn and plain else None, 3.0, "%.1f×"),
        ("peak RSS, keyword 1,000,000", "≤ 250 MB", rss_kw_1m, 250, "%.0f MB"),
        ("peak RSS, keyword 100,000", "≤ 40 MB", rss_kw_100k, 40, "%.0f MB"),
        ("peak RSS, three-word 100,000", "≤ 80 MB", rss_3w, 80, "%.0f MB"),
    ]
    lines += ["", "| target | goal | measured | met |", "|---|---|---:|---|"]
    for label, goal, value, limit, fmt in targets:
        shown = "" if value is None else fmt(value) if callable(fmt) else fmt % value
        lines.append("| %s | %s | %s | %s |" % (label, goal, shown, verdict(value, limit)))
    if rss_kw_100k and rss_kw_1m and rss_3w:
        per_pattern = (rss_kw_1m - rss_kw_100k) * 1024 * 1024 / 900000
        per_fragment = (rss_3w - rss_kw_100k) * 1024 * 1024 / 200000
        lines += ["", "Memory, from the peak RSS of the loads: %.0f bytes per one-word pattern with its index "
                  "(keyword 1,000,000 against 100,000), %.0f bytes per further fragment with its word "
                  "(three-word 100,000 against keyword 100,000)." % (per_pattern, per_fragment)]
    loads = []
    for bot, label in [("keyword", "keyword"), ("three_word", "three-word"), ("mixed", "mixed")]:
        for n in (100000, 1000000):
            t = load(bot, n, "load_s")
            if t is None:
                continue
            loads.append("%s %s: %.2f s, %.0f MB, first reply %s" % (
                label, "{:,}".format(n), t, load(bot, n, "rss_MB"), ms(load(bot, n, "first_reply_ms"))))
    lines += ["", "Loads (a process of its own, `velmor_load_probe`: the script read and the indexes built; "
              "peak RSS; the first reply after): " + "; ".join(loads) + "."]
    table = "\n".join(lines)
    print(table)
    text = open(readme, encoding="utf-8").read()
    if BEGIN not in text or END not in text:
        sys.exit("%s holds no markers %s ... %s" % (readme, BEGIN, END))
    before, rest = text.split(BEGIN, 1)
    _, after = rest.split(END, 1)
    open(readme, "w", encoding="utf-8").write(before + BEGIN + "\n" + table + "\n" + END + after)
    print("written into %s" % readme)


if __name__ == "__main__":
    main()
