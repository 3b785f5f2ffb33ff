#!/usr/bin/env python3
"""The public kinSoft challenge sets with default options, with and without the Iaa column.

For each level (1: 2 states, 2: 3 states, 3: 4 states on 2 FRET levels) this runs
`sorvan kinetics` as a user would (default options; level 3 with --states 4 --levels 2, the
question that set asks) once on the files as distributed and once on copies holding only time,
donor and acceptor (most recordings have no direct-excitation channel), and prints the number of
states chosen, the traces kept, each rate against the published one and the mean and worst error,
and how many of the published rates lie inside their 95 % intervals.

Usage: bench/kinsoft_benchmark.py [--sorvan build/cli/sorvan] [--data ../shared/benchmarks/kinsoft]
                                  [--levels 1,2,3] [--jobs 2] [--keep DIR] [-- extra kinetics options]
Run it before and after every change to curation or the state count.
"""
import argparse
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def strip_direct(source, target):
    """Copies a trace keeping the columns time, Idd and Ida (drops Iaa and FRET E)."""
    with open(source) as src, open(target, "w") as out:
        for line in src:
            fields = line.rstrip("\n").split("\t")
            out.write("\t".join(fields[:3]) + "\n")


def published(truth, level):
    entry = truth["level%d" % level]
    n = entry["states"]
    rates = {}
    for key, value in entry["rates"].items():
        i, j = (int(x) for x in key.split("->"))
        rates[(i, j)] = value
    return n, entry.get("level_of"), rates


def fitted_rates(report):
    return {(r["from"], r["to"]): (r["rate"], r["interval"]["low"], r["interval"]["high"]) for r in report["rates"]}


def relabellings(n, level_of):
    """Numberings of the fitted states onto the published ones: the identity, or any swap of states
    that share a level (the data cannot tell which of them is which)."""
    if not level_of:
        return [tuple(range(1, n + 1))]
    groups = {}
    for state, level in enumerate(level_of, start=1):
        groups.setdefault(level, []).append(state)
    choices = []
    for perms in itertools.product(*(itertools.permutations(g) for g in groups.values())):
        mapping = {}
        for group, perm in zip(groups.values(), perms):
            for a, b in zip(group, perm):
                mapping[a] = b
        choices.append(tuple(mapping[s] for s in range(1, n + 1)))
    return choices


def score(report, n, level_of, truth_rates):
    """Per published non-zero rate: fitted value, error and whether its interval holds it, under the
    numbering of the fitted states that gives the lowest mean error."""
    if report["states"] != n:
        return None
    fitted = fitted_rates(report)
    best = None
    for perm in relabellings(n, level_of):
        rows = []
        for (i, j), true in sorted(truth_rates.items()):
            rate, low, high = fitted.get((perm[i - 1], perm[j - 1]), (float("nan"),) * 3)
            error = abs(rate - true) / true if rate == rate else float("inf")
            inside = low is not None and high is not None and low <= true <= high
            rows.append(((i, j), true, rate, error, inside))
        mean = sum(r[3] for r in rows) / len(rows)
        if best is None or mean < best[0]:
            best = (mean, rows)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sorvan", default=os.path.join(ROOT, "build", "cli", "sorvan"))
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "benchmarks", "kinsoft"))
    parser.add_argument("--levels", default="1,2,3")
    parser.add_argument("--jobs", default="2")
    parser.add_argument("--keep", help="keep the reports in this folder")
    parser.add_argument("extra", nargs="*", help="more options for sorvan kinetics (after --)")
    args = parser.parse_args()

    with open(os.path.join(args.data, "truth.json")) as f:
        truth = json.load(f)
    work = args.keep or tempfile.mkdtemp(prefix="kinsoft-")
    failed = False
    print("%-7s %-9s %3s %-9s %8s %8s %9s %7s" % ("set", "channels", "N", "kept", "mean err", "worst", "in 95 %", "time"))
    for level in (int(x) for x in args.levels.split(",")):
        n, level_of, truth_rates = published(truth, level)
        source = os.path.join(args.data, "level%d" % level)
        files = sorted(f for f in os.listdir(source) if f.endswith(".txt"))
        for channels in ("with Iaa", "D+A only"):
            folder = os.path.join(work, "level%d-%s" % (level, "iaa" if channels == "with Iaa" else "da"))
            traces = os.path.join(folder, "traces")
            os.makedirs(traces, exist_ok=True)
            paths = []
            for name in files:
                target = os.path.join(traces, name)
                if channels == "with Iaa":
                    shutil.copyfile(os.path.join(source, name), target)
                else:
                    strip_direct(os.path.join(source, name), target)
                paths.append(target)
            command = [args.sorvan, "kinetics", "--jobs", args.jobs, "--out", os.path.join(folder, "out")]
            if level == 3:
                command += ["--states", "4", "--levels", "2"]
            command += args.extra + paths
            start = time.time()
            run = subprocess.run(command, capture_output=True, text=True)
            seconds = time.time() - start
            report_path = os.path.join(folder, "out", "kinetics.json")
            if not os.path.exists(report_path):
                print("level%d %s: no report (exit %d)\n%s" % (level, channels, run.returncode, run.stderr[-2000:]))
                failed = True
                continue
            with open(report_path) as f:
                report = json.load(f)
            sel = report.get("selection") or {}
            kept = "%s/%s" % (sel.get("kept", "?"), sel.get("traces", "?"))
            scored = score(report, n, level_of, truth_rates)
            if scored is None:
                print("%-7s %-9s %3d %-9s %8s %8s %9s %6.1fs   (published: %d states)" %
                      ("level%d" % level, channels, report["states"], kept, "-", "-", "-", seconds, n))
                continue
            mean, rows = scored
            worst = max(r[3] for r in rows)
            inside = sum(1 for r in rows if r[4])
            print("%-7s %-9s %3d %-9s %7.1f%% %7.1f%% %5d of %d %6.1fs" %
                  ("level%d" % level, channels, report["states"], kept, 100 * mean, 100 * worst, inside, len(rows),
                   seconds))
            for (i, j), true, rate, error, ok in rows:
                print("          k%d%d  published %.3f  fitted %.3f  (%+.1f %%)%s" %
                      (i, j, true, rate, 100 * (rate - true) / true, "" if ok else "  outside its interval"))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
