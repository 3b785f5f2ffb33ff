#!/usr/bin/env python3
"""The Python module's kinetics call against the `sorvan kinetics` command on the same trace files
and options, timed as a user waits (wall clock; the command's process start and the module's
reading of the files included), runs alternated so that a busy machine weighs on both alike.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_vs_command.py [--build build]
        [--runs 7] [--jobs 2] FOLDER_OR_FILES... [-- extra options of the command]

The options are --states 3 --bootstrap 0 --select none unless others follow "--". The module is
timed twice: kinetics() alone (the numbers in memory) and kinetics() then save() (the command's
files too, as the command writes them). Prints the median of each and the module's extra time.
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("inputs", nargs="+")
    argv = sys.argv[1:]
    extra = ["--states", "3", "--bootstrap", "0", "--select", "none"]
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[: argv.index("--")]
    args = parser.parse_args(argv)
    sys.path.insert(0, str(pathlib.Path(args.build) / "python"))
    import sorvan

    files = []
    for item in args.inputs:
        p = pathlib.Path(item)
        files += sorted(map(str, p.iterdir())) if p.is_dir() else [str(p)]
    files = [f for f in files if not f.endswith((".md", ".json", ".tsv"))]
    options = {"states": None, "bootstrap": 200, "select": "auto"}
    k = 0
    while k < len(extra):
        name, value = extra[k].lstrip("-").replace("-", "_"), extra[k + 1]
        options[name] = int(value) if value.isdigit() else value
        k += 2
    program = pathlib.Path(args.build) / "cli" / "sorvan"
    command, module, module_saved = [], [], []
    rates = {}
    with tempfile.TemporaryDirectory() as work:
        for run in range(args.runs):
            out = pathlib.Path(work) / f"command{run}"
            started = time.perf_counter()
            subprocess.run([str(program), "kinetics", *extra, "--jobs", str(args.jobs), "--out", str(out), *files],
                           check=True, capture_output=True)
            command.append(time.perf_counter() - started)
            rates["command"] = np.array(json.loads((out / "kinetics.json").read_text())["rate_matrix"])

            started = time.perf_counter()
            result = sorvan.kinetics(files, jobs=args.jobs, **options)
            module.append(time.perf_counter() - started)
            rates["module"] = result.rate_matrix

            started = time.perf_counter()
            result = sorvan.kinetics(files, jobs=args.jobs, **options)
            result.save(pathlib.Path(work) / f"module{run}")
            module_saved.append(time.perf_counter() - started)
    c, m, s = (statistics.median(x) for x in (command, module, module_saved))
    largest = np.nanmax(np.abs(rates["module"] - rates["command"]) / np.maximum(np.abs(rates["command"]), 1e-300))
    print(f"{len(files)} files, sorvan kinetics {' '.join(extra)} --jobs {args.jobs}; median of {args.runs} runs")
    print(f"command                       {c:8.3f} s")
    print(f"module kinetics()             {m:8.3f} s  ({100 * (m / c - 1):+.1f} %)")
    print(f"module kinetics() + save()    {s:8.3f} s  ({100 * (s / c - 1):+.1f} %)")
    print(f"largest relative difference of the rates: {largest:.2e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
