#!/usr/bin/env python3
"""Checks of the static Linux program, which runs on any Linux:

    static_checks.py hardened PROGRAM [--qemu=QEMU] [--pie=ON|OFF]
    static_checks.py runs_without_libraries PROGRAM [--qemu=QEMU]
    static_checks.py model PROGRAM [--qemu=QEMU]

hardened: no program interpreter, stack protector and read-only
relocations, and position independence where the C library has a static
form of it (--pie). hardening-check reads only dynamic symbols, which a
static program has none of, so its build is read here instead.
runs_without_libraries: converts the example where no library exists: in
a folder of its own as the root (needs root; exit 77 otherwise), or under
QEMU without the target's libraries. model: the model test on it. QEMU
is the emulator for another processor, none for this one's."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "cheat.dat")
EXPECTED = os.path.join(ROOT, "tests", "cli", "convert_example", "out", "cheat.out")


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def hardened(program, options):
    headers = output("readelf", "-lW", program)
    assert "INTERP" not in headers, "the program needs a program interpreter"
    assert "GNU_RELRO" in headers, "no read-only relocations"
    assert "__stack_chk_fail" in output("nm", program), "no stack protector"
    if options.pie not in ("", "0", "OFF", "FALSE"):
        assert "DYN (Position-Independent" in output("readelf", "-h", program), "not PIE"


def runs_without_libraries(program, options):
    root = tempfile.mkdtemp(prefix="upcheat_static_")
    try:
        shutil.copy(EXAMPLE, root)
        if options.qemu:
            command = [options.qemu, program, os.path.join(root, "cheat.dat"),
                       os.path.join(root, "cheat.out")]
        elif os.geteuid() == 0:
            shutil.copy(program, root)
            command = ["chroot", root, "/upcheat", "/cheat.dat", "/cheat.out"]
        else:
            print("skipped: a root of its own needs root")
            sys.exit(77)
        subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(root, "cheat.out"), "rb") as got, open(EXPECTED, "rb") as wanted:
            assert got.read() == wanted.read(), "the example converted differently"
    finally:
        shutil.rmtree(root)


def model(program, options):
    emulator = ["--emulator=" + options.qemu] if options.qemu else []
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "model_test.py"), program]
                   + emulator, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["hardened", "runs_without_libraries", "model"])
    parser.add_argument("program")
    parser.add_argument("--qemu", default="")
    parser.add_argument("--pie", default="OFF")
    options = parser.parse_args()
    globals()[options.check](os.path.abspath(options.program), options)


if __name__ == "__main__":
    main()
