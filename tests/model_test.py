#!/usr/bin/env python3
"""Converts generated cheat files with the built program and with the model
(cheat_model.py) and compares the output file, standard output, standard
error and exit code byte for byte.

    model_test.py UPCHEAT [--emulator=CMD|ARG|...] --list
    model_test.py UPCHEAT [--emulator=CMD|ARG|...] [--seed N] [--count N]
                  [--shards N] [shard_K ...]

The files are dealt out to --shards shards (4 by default: shard_0 to
shard_3, which --list prints for CTest), file i to shard i mod N, so that
shards run side by side and together convert the very same files; no
shard named means all of them. Without --seed, the seed is
UPCHEAT_MODEL_SEED, or 1. --count is 300 files (100 for a Windows
build, whose start under Wine is slow).

A difference prints the seed and the number of the file, the stream and
its first differing line, and keeps the input as model_failure_N.dat in
the working folder, so that the run can be repeated with the same seed.
"""

import argparse
import itertools
import os
import random
import shutil
import subprocess
import sys
import tempfile

import cheat_files
import cheat_model


def expected_run(raw, args):
    """What the program must give for `raw` converted with `args`."""
    output, errors = cheat_model.convert(raw)
    target = args[1] if len(args) > 1 else "in.out"
    stdout = ("\r\nConverting '%s' into '%s' .... \r\nConversion ended !\r\n\r\n"
              % (args[0], target)).encode()
    return {"code": 0, "stdout": stdout, "stderr": errors, target: output}


def actual_run(command, folder, raw, args):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    with open(os.path.join(folder, "in.dat"), "wb") as f:
        f.write(raw)
    run = subprocess.run(command + args, cwd=folder, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=120)
    result = {"code": run.returncode, "stdout": run.stdout, "stderr": run.stderr}
    for name in os.listdir(folder):
        if name != "in.dat":
            with open(os.path.join(folder, name), "rb") as f:
                result[name] = f.read()
    return result


def first_difference(got, wanted):
    """The first line (split after LF) where two byte strings differ; a line
    that one of them lacks shows as empty."""
    lines = itertools.zip_longest(got.splitlines(keepends=True),
                                  wanted.splitlines(keepends=True), fillvalue=b"")
    for number, (a, b) in enumerate(lines, 1):
        if a != b:
            return "line %d\n  got:      %r\n  expected: %r" % (number, a, b)
    return None


def compare(got, wanted):
    """Returns a description of the first difference, or None."""
    for key in sorted(set(got) | set(wanted), key=str):
        if key not in got:
            return "%s: missing" % key
        if key not in wanted:
            return "%s: not expected" % key
        if got[key] != wanted[key]:
            if key == "code":
                return "exit code %r, expected %r" % (got[key], wanted[key])
            return "%s differs at %s" % (key, first_difference(got[key], wanted[key]))
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("upcheat", nargs="?")
    parser.add_argument("shard", nargs="*")
    parser.add_argument("--emulator", default="")
    # UPCHEAT_MODEL_SEED gives another seed to a run that CTest starts.
    parser.add_argument("--seed", type=int,
                        default=int(os.environ.get("UPCHEAT_MODEL_SEED", "1")))
    parser.add_argument("--count", type=int)
    parser.add_argument("--shards", type=int, default=4)
    options = parser.parse_intermixed_args()
    if options.list:
        for shard in range(options.shards):
            print("shard_%d" % shard)
        return 0
    command = [part for part in options.emulator.split("|") if part]
    command.append(os.path.abspath(options.upcheat))
    count = options.count or (100 if options.upcheat.endswith(".exe") else 300)
    shards = {int(name.split("_")[1]) for name in options.shard} or set(range(options.shards))
    numbers = [n for n in range(count) if n % options.shards in shards]
    folder = tempfile.mkdtemp(prefix="upcheat_model_")
    try:
        for number in numbers:
            rng = random.Random("%d/%d" % (options.seed, number))
            raw = cheat_files.cheat_file(rng)
            args = ["in.dat"] if rng.random() < 0.2 else ["in.dat", "out.dat"]
            difference = compare(actual_run(command, folder, raw, args),
                                 expected_run(raw, args))
            if difference:
                kept = "model_failure_%d.dat" % number
                with open(kept, "wb") as f:
                    f.write(raw)
                print("seed %d, file %d (%d bytes, kept as %s), args %s: %s"
                      % (options.seed, number, len(raw), kept, args, difference))
                return 1
    finally:
        shutil.rmtree(folder)
    print("%d files converted as the model does (seed %d, shards %s of %d)"
          % (len(numbers), options.seed, sorted(shards), options.shards))
    return 0


if __name__ == "__main__":
    sys.exit(main())
