#!/usr/bin/env python3
"""Benchmark of upcheat against a plain copy.

Builds the Release program and the file generator, makes generated cheat
files of 16, 64 and 256 MiB (fixed seed), and for each one measures:
  - wall time of `upcheat in out` against `cat in | cat > out2`, run
    alternately, the median of 9 pairs (--pairs), and their ratio;
  - instructions per input byte, counted by valgrind's callgrind;
  - peak resident memory of upcheat.
Then converts files that are one single line of 25, 50 and 100 MB to show
that the time grows linearly with the line's length, and, where the web
preset builds (clang for wasm32-wasi) and node runs, times the web page's
module in node on the 64 MiB file beside the native program.

    bench/run.py [--pairs N] [--sizes 16,64,256] [--no-callgrind] [--no-web]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
UPCHEAT = os.path.join(BUILD, "upcheat")
MAKE_CHEATS = os.path.join(BUILD, "make_cheats")
PEAK_RSS = os.path.join(BUILD, "peak_rss")
WEB_MODULE = os.path.join(ROOT, "build", "web", "web", "upcheat.wasm")
MIB = 1024 * 1024


def build():
    subprocess.run(["cmake", "--workflow", "--preset", "bench"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def timed(command, shell=False):
    """Runs a command to the end; returns its wall time in seconds."""
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def run_upcheat(source, target):
    if os.path.exists(target):
        os.remove(target)
    return timed([UPCHEAT, source, target])


def peak_memory(source, target):
    """Peak RSS of one upcheat run in KiB, measured by a small launcher."""
    if os.path.exists(target):
        os.remove(target)
    out = subprocess.run([PEAK_RSS, UPCHEAT, source, target], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def instructions(source, target):
    if os.path.exists(target):
        os.remove(target)
    log = target + ".callgrind"
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + log,
                    UPCHEAT, source, target], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log) as f:
        total = int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))
    os.remove(log)
    return total


def web_module(work, pairs):
    """The web page's module in node against the native program on the
    64 MiB file: the median of `pairs` runs each."""
    built = subprocess.run(["cmake", "--workflow", "--preset", "web"], cwd=ROOT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    node = shutil.which("node")
    if built.returncode != 0 or node is None:
        print("web module: not measured (the web preset did not build, or no node)")
        return
    source = os.path.join(work, "in.dat")
    target = os.path.join(work, "out.dat")
    subprocess.run([MAKE_CHEATS, "64", source], check=True)
    length = os.path.getsize(source)
    native = statistics.median(run_upcheat(source, target) for _ in range(pairs))
    script = os.path.join(ROOT, "bench", "web_module.cjs")
    module = statistics.median(
        float(subprocess.run([node, script, WEB_MODULE, source, target], check=True,
                             capture_output=True, text=True).stdout)
        for _ in range(pairs))
    print()
    print("%24s %10s %8s" % ("64 MiB", "speed", "time"))
    print("%24s %5.0f MB/s %7.2fx" % ("native program", length / native / 1e6, 1))
    print("%24s %5.0f MB/s %7.2fx" % ("web module in node", length / module / 1e6,
                                       module / native))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--sizes", default="16,64,256")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--no-web", action="store_true")
    args = parser.parse_args()
    build()
    work = tempfile.mkdtemp(prefix="upcheat_bench_")
    try:
        print("%8s %10s %10s %7s %10s %9s" % ("MiB", "upcheat", "copy", "ratio",
                                              "instr/B", "peak RSS"))
        for size in [int(s) for s in args.sizes.split(",")]:
            source = os.path.join(work, "in.dat")
            target = os.path.join(work, "out.dat")
            copy = os.path.join(work, "copy.dat")
            subprocess.run([MAKE_CHEATS, str(size), source], check=True)
            length = os.path.getsize(source)
            ours, theirs = [], []
            run_upcheat(source, target)  # warm the page cache
            for _ in range(args.pairs):
                ours.append(run_upcheat(source, target))
                theirs.append(timed("cat '%s' | cat > '%s'" % (source, copy), shell=True))
            mine, copying = statistics.median(ours), statistics.median(theirs)
            per_byte = "-" if args.no_callgrind else "%.2f" % (instructions(source, target) / length)
            peak = peak_memory(source, target)
            print("%8d %7.0f MB/s %5.0f MB/s %6.2fx %10s %6.1f MiB" % (
                size, length / mine / 1e6, length / copying / 1e6, mine / copying,
                per_byte, peak / 1024))
            sys.stdout.flush()
        print()
        print("%12s %9s %9s" % ("one line", "seconds", "ns/byte"))
        for megabytes in [25, 50, 100]:
            source = os.path.join(work, "line.dat")
            target = os.path.join(work, "line.out")
            with open(source, "wb") as f:
                f.write(b"game:0:FF0000:01:000:" + b"d" * (megabytes * 1000 * 1000) + b"\r\n")
            seconds = min(run_upcheat(source, target) for _ in range(3))
            print("%9d MB %9.3f %9.2f" % (megabytes, seconds,
                                         seconds * 1e9 / os.path.getsize(source)))
        if not args.no_web:
            web_module(work, min(args.pairs, 5))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
