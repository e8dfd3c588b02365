#!/usr/bin/env python3
"""Benchmark of upcheat against a plain copy.

Builds the Release program and the file generator, makes generated cheat
files of 16, 64 and 256 MiB (fixed seed), and for each one measures:
  - wall time of `upcheat in out`, of the I/O floor (io_floor.cc: the
    same sizes read and written in blocks of 256 KiB, no conversion) and
    of `cat in | cat > out2`, run alternately, each into a fresh file, 11
    rounds (--rounds): median, min and max, and the program's ratio to
    the floor and to the copy;
  - instructions per input byte, counted by valgrind's callgrind;
  - peak resident memory of upcheat.
With --before REV the program built from that git revision is timed in
the same rounds, beside today's. The files live in a folder of the
build tree, on disk (not a memory file system); the table names its
file system.
Then it measures:
  - what reports cost: a 64 MiB file where 2% of the lines get a report
    (a type not in the table) against the same file with table types
    there, standard error going to a file: time, instructions per byte
    and the writes to standard error (counted with strace, if installed);
  - one line of 128 MiB of each kind (a comment, an old cheat line, a line
    with no colon, which is reported whole): time and peak memory beside
    the line's size;
  - single lines of 25, 50 and 100 MB, to show that the time grows
    linearly with the line's length;
  - where the web preset builds (clang for wasm32-wasi) and node runs, the
    web page's module in node (SIMD128 and portable) on the 64 MiB file
    beside the program, and the page itself in each browser engine
    installed (Chromium, Firefox, WebKit), from the file's choice to its
    download link.

    bench/run.py [--rounds N] [--sizes 16,64,256] [--before REV]
                 [--no-callgrind] [--no-web]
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
IO_FLOOR = os.path.join(BUILD, "io_floor")
WEB_MODULE = os.path.join(ROOT, "build", "web", "web", "upcheat.wasm")
WEB_PORTABLE_MODULE = os.path.join(ROOT, "build", "web", "web", "upcheat-portable.wasm")
WEB_SITE = os.path.join(ROOT, "build", "web", "site")
MIB = 1024 * 1024


def build(root=ROOT):
    subprocess.run(["cmake", "--workflow", "--preset", "bench"], cwd=root, check=True,
                   stdout=subprocess.DEVNULL)


def build_revision(revision, work):
    """The program built from `revision` of this repository, in `work`."""
    tree = os.path.join(work, "before")
    subprocess.run(["git", "worktree", "add", "--detach", tree, revision], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    build(tree)
    return os.path.join(tree, "build", "bench", "upcheat")


def remove_revision(work):
    tree = os.path.join(work, "before")
    if os.path.isdir(tree):
        subprocess.run(["git", "worktree", "remove", "--force", tree], cwd=ROOT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timed(command, shell=False):
    """Runs a command to the end; returns its wall time in seconds."""
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def remove(*paths):
    """What an earlier run left, so that no question about it is asked."""
    for path in paths:
        if path is not None and os.path.exists(path):
            os.remove(path)


def run_upcheat(source, target, program=UPCHEAT, errors=None):
    """One run, standard error into the file `errors` (else the null
    device); its wall time in seconds."""
    remove(target, errors)
    if errors is None:
        return timed([program, source, target])
    with open(errors, "wb") as log:
        start = time.perf_counter()
        subprocess.run([program, source, target], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=log)
        return time.perf_counter() - start


def peak_memory(source, target):
    """Peak RSS of one upcheat run in KiB, measured by a small launcher."""
    remove(target)
    out = subprocess.run([PEAK_RSS, UPCHEAT, source, target], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def alternate(pairs, *runs):
    """The median time of each of `runs`, called in turn `pairs` times."""
    return [statistics.median(taken) for taken in alternate_all(pairs, *runs)]


def alternate_all(rounds, *runs):
    """Every time of each of `runs`, called in turn `rounds` times."""
    times = [[] for _ in runs]
    for _ in range(rounds):
        for run, taken in zip(runs, times):
            taken.append(run())
    return times


def fresh(command, target):
    """A run of the shell command `command` into `target`, which is
    removed first, so that each run writes a new file."""
    remove(target)
    return timed(command, shell=True)


def file_system(folder):
    """The type of the file system that holds `folder`, as df names it."""
    shown = subprocess.run(["df", "--output=fstype", folder], capture_output=True,
                           text=True)
    lines = shown.stdout.split()
    return lines[-1] if shown.returncode == 0 and len(lines) > 1 else "unknown"


def generated_files(work, sizes, rounds, before, callgrind):
    print("generated files in a folder on %s; %d alternating rounds, each run into a "
          "fresh file" % (file_system(work), rounds))
    for size in sizes:
        source = os.path.join(work, "in.dat")
        target = os.path.join(work, "out.dat")
        copy = os.path.join(work, "copy.dat")
        floor = os.path.join(work, "floor.dat")
        subprocess.run([MAKE_CHEATS, str(size), source], check=True)
        length = os.path.getsize(source)
        run_upcheat(source, target)  # warm the page cache
        written = os.path.getsize(target)
        programs = [("upcheat", lambda: run_upcheat(source, target))]
        if before:
            programs.append(("before", lambda: run_upcheat(source, target, before)))
        programs += [
            ("I/O floor", lambda: fresh("'%s' '%s' '%s' %d" % (IO_FLOOR, source, floor,
                                                               written), floor)),
            ("cat | cat", lambda: fresh("cat '%s' | cat > '%s'" % (source, copy), copy))]
        times = alternate_all(rounds, *[run for _, run in programs])
        remove(floor, copy)
        medians = [statistics.median(taken) for taken in times]
        floor_time, copy_time = medians[-2], medians[-1]
        print()
        print("%4d MiB: %.1f MB in, %.1f MB out %8s %8s %8s %8s %8s" % (
            size, length / 1e6, written / 1e6, "median", "min", "max", "/floor", "/cat"))
        for (name, _), taken, median in zip(programs, times, medians):
            print("%32s %7.4fs %7.4fs %7.4fs %7.2fx %7.2fx" % (
                name, median, min(taken), max(taken), median / floor_time,
                median / copy_time))
        per_byte = "%.2f" % (instructions(source, target) / length) if callgrind else "-"
        peak = peak_memory(source, target)
        print("%32s %s instructions a byte, peak RSS %.1f MiB" % ("upcheat:", per_byte,
                                                                  peak / 1024))
        sys.stdout.flush()


def report_cost(work, pairs, callgrind):
    """The 64 MiB file with a report on 2% of its lines against the same
    file without them, standard error into a file."""
    files = {}
    for mode in ["reported", "unreported"]:
        files[mode] = os.path.join(work, mode + ".dat")
        subprocess.run([MAKE_CHEATS, "64", files[mode], "1", mode], check=True)
    target = os.path.join(work, "out.dat")
    errors = os.path.join(work, "errors.txt")
    run_upcheat(files["reported"], target, errors=errors)
    with open(errors, "rb") as log:
        reports = log.read().count(b"ERROR !")
    with open(files["reported"], "rb") as f:
        lines = f.read().count(b"\n")
    with_reports, without = alternate(
        pairs, lambda: run_upcheat(files["reported"], target, errors=errors),
        lambda: run_upcheat(files["unreported"], target, errors=errors))
    length = os.path.getsize(files["reported"])
    counted = [instructions(files[mode], target, errors) / length if callgrind else None
               for mode in ["reported", "unreported"]]
    print()
    print("%28s %9s %9s %9s %9s" % ("64 MiB, stderr to a file", "seconds", "instr/B",
                                    "writes", "reports"))
    rows = [("%.1f%% of lines reported" % (100.0 * reports / lines), with_reports,
             counted[0], error_writes(files["reported"], target, errors), reports),
            ("none reported", without, counted[1],
             error_writes(files["unreported"], target, errors), 0)]
    for name, seconds, per_byte, writes, count in rows:
        print("%28s %9.3f %9s %9s %9d" % (name, seconds,
                                          "-" if per_byte is None else "%.2f" % per_byte,
                                          writes, count))
    cost = "%+8.1f%%" % (100 * (with_reports / without - 1))
    if callgrind:
        cost += " %+8.1f%%" % (100 * (counted[0] / counted[1] - 1))
    print("%28s %s" % ("cost of the reports", cost))


def error_writes(source, target, errors):
    """How many writes the run makes to standard error, counted by strace
    where it is installed."""
    if shutil.which("strace") is None:
        return "-"
    remove(target, errors)
    with open(errors, "wb") as log:
        traced = subprocess.run(["strace", "-f", "-e", "trace=write,writev", "-e",
                                 "signal=none", UPCHEAT, source, target],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=True)
    calls = traced.stderr.decode(errors="replace").splitlines()
    return str(sum(1 for call in calls if re.match(r"(\[pid +\d+\] )?writev?\(2,", call)))


# What each long line begins with; the rest is one letter repeated.
LONG_LINES = [("comment", b";"), ("old cheat line", b"game:0:FF0000:01:000:"),
              ("no colon", b"")]


def long_lines(work):
    """One line of 128 MiB of each kind: time and peak memory."""
    print()
    print("%16s %9s %9s %11s %11s" % ("one 128 MiB line", "seconds", "ns/byte",
                                       "peak RSS", "peak/line"))
    source = os.path.join(work, "line.dat")
    target = os.path.join(work, "line.out")
    size = 128 * MIB
    for kind, head in LONG_LINES:
        with open(source, "wb") as f:
            f.write(head + b"d" * (size - len(head) - 2) + b"\r\n")
        seconds = min(run_upcheat(source, target) for _ in range(3))
        peak = peak_memory(source, target) * 1024
        print("%16s %9.3f %9.2f %7.1f MiB %10.2fx" % (kind, seconds, seconds * 1e9 / size,
                                                    peak / MIB, peak / size))
        sys.stdout.flush()


def instructions(source, target, errors=None):
    """The instructions of one run, standard error into the file `errors`
    (else the null device)."""
    remove(target, errors)
    log = target + ".callgrind"
    with open(errors or os.devnull, "wb") as error_file:
        subprocess.run(["valgrind", "--tool=callgrind", "--log-file=/dev/null",
                        "--callgrind-out-file=" + log, UPCHEAT, source, target],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=error_file)
    with open(log) as f:
        total = int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))
    os.remove(log)
    return total


def web_module(work, pairs):
    """The web page on the 64 MiB file against the native program: its
    module alone in node (both forms), then the page opened from file://
    in each browser engine that is installed, from the file's choice to
    its link (web_engines.cjs; WebKit under xvfb-run). The median of
    `pairs` runs each."""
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
    rows = [("native program", native)]
    script = os.path.join(ROOT, "bench", "web_module.cjs")
    for form, module in [("SIMD128", WEB_MODULE), ("portable", WEB_PORTABLE_MODULE)]:
        rows.append(("module in node, " + form, statistics.median(
            float(subprocess.run([node, script, module, source, target], check=True,
                                 capture_output=True, text=True).stdout)
            for _ in range(pairs))))
    for engine, found in [("chromium", shutil.which("chromium")),
                          ("firefox", shutil.which("firefox-esr") or shutil.which("firefox")),
                          ("webkit", shutil.which("WebKitWebDriver") and shutil.which("xvfb-run"))]:
        if not found:
            rows.append(("page in " + engine, None))
            continue
        command = [node, os.path.join(ROOT, "bench", "web_engines.cjs"), WEB_SITE, source,
                   str(pairs), engine]
        if engine == "webkit":
            command = ["xvfb-run", "-a"] + command
        ran = subprocess.run(command, capture_output=True, text=True)
        if ran.returncode != 0:  # no drivers (npm ci not run), or the browser would not start
            print("page in %s: not measured (%s)" % (engine, ran.stderr.strip().splitlines()[-1:]))
            rows.append(("page in " + engine, None))
            continue
        rows.append(("page in " + engine, statistics.median(
            float(line.split()[1]) for line in ran.stdout.splitlines())))
    print()
    print("%28s %9s %10s %8s" % ("64 MiB", "seconds", "speed", "time"))
    for name, seconds in rows:
        if seconds is None:
            print("%28s %9s" % (name, "not measured"))
        else:
            print("%28s %9.3f %5.0f MB/s %7.2fx" % (name, seconds, length / seconds / 1e6,
                                                   seconds / native))


def one_lines(work):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", "--pairs", dest="pairs", type=int, default=11)
    parser.add_argument("--sizes", default="16,64,256")
    parser.add_argument("--before", metavar="REV",
                        help="also time the program built from this git revision")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--no-web", action="store_true")
    args = parser.parse_args()
    build()
    work = tempfile.mkdtemp(prefix="upcheat_bench_", dir=BUILD)  # on disk
    try:
        before = build_revision(args.before, work) if args.before else None
        print("measured on %s" % time.strftime("%Y-%m-%d"))
        generated_files(work, [int(s) for s in args.sizes.split(",")], args.pairs, before,
                        not args.no_callgrind)
        report_cost(work, args.pairs, not args.no_callgrind)
        long_lines(work)
        one_lines(work)
        if not args.no_web:
            web_module(work, min(args.pairs, 5))
    finally:
        remove_revision(work)
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
