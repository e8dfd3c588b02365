#!/usr/bin/env python3
"""Converts the model test's generated cheat files with the web page's
module in node (convert_files.cjs, through the page's engine) and compares
the output and the reports with the model of the conversion, byte for byte:
the model that the native program is held to, so the page gives the same
bytes as the program.

    module_test.py NODE UPCHEAT.WASM [--count N] [--seed N]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import cheat_files  # noqa: E402
import cheat_model  # noqa: E402
from model_test import first_difference  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("node")
    parser.add_argument("module")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="upcheat_web_module_")
    try:
        raws = {}
        for number in range(options.count):
            raw = cheat_files.cheat_file(random.Random("%d/%d" % (options.seed, number)))
            raws[number] = raw
            with open(os.path.join(folder, "in_%04d.dat" % number), "wb") as f:
                f.write(raw)
        subprocess.run([options.node, os.path.join(HERE, "convert_files.cjs"),
                        options.module, folder], check=True, timeout=600)
        for number, raw in raws.items():
            output, errors = cheat_model.convert(raw)
            stem = os.path.join(folder, "in_%04d" % number)
            for suffix, wanted in [(".result", b"done"), (".out", output), (".err", errors)]:
                with open(stem + suffix, "rb") as f:
                    got = f.read()
                if got != wanted:
                    print("seed %d, file %d, %s differs at %s" % (
                        options.seed, number, suffix, first_difference(got, wanted)))
                    return 1
    finally:
        shutil.rmtree(folder)
    print("%d files converted by the module as the model does (seed %d)"
          % (options.count, options.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
