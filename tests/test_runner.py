"""The command line that every tests/*_test.py takes, as CTest calls it:

    NAME_test.py UPCHEAT [--emulator=CMD|ARG|...] --list
    NAME_test.py UPCHEAT [--emulator=CMD|ARG|...] [TEST ...]

--list prints the names of the file's tests that apply to that build (a
Windows program's name ends in .exe), one a line, which CTest registers one
by one (CMakeLists.txt finds the files and asks each). The other form runs
the named tests, all of them without names, on the built program UPCHEAT
started through the emulator (qemu, Wine). Exit 1 on a failure, 77 when
every test run was skipped."""

import argparse
import os
import sys
import unittest


def options(argv=None):
    """The parsed command line: .upcheat (absolute), .emulator (a list),
    .names, and .list."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--emulator", default="")
    parser.add_argument("upcheat", nargs="?")
    parser.add_argument("names", nargs="*")
    parsed = parser.parse_intermixed_args(argv)
    parsed.emulator = [part for part in parsed.emulator.split("|") if part]
    if not parsed.upcheat:
        parser.error("UPCHEAT is needed")
    parsed.upcheat = os.path.abspath(parsed.upcheat)
    return parsed


def main(case, not_here, start=None):
    """Lists or runs the tests of `case`. `not_here(options)` gives the
    reason why they do not apply to the build, or None; `start(options)`
    sets the module up before a run."""
    parsed = options()
    reason = not_here(parsed)
    if parsed.list:
        if reason is None:
            for name in unittest.defaultTestLoader.getTestCaseNames(case):
                print(name)
        return
    if reason is not None:
        print("skipped: " + reason)
        sys.exit(77)
    if start is not None:
        start(parsed)
    run(case, parsed.names)


def run(case, names):
    """Runs the named tests of `case` (all without names) and exits."""
    loader = unittest.defaultTestLoader
    module = sys.modules[case.__module__]
    suite = loader.loadTestsFromNames(["%s.%s" % (case.__name__, name) for name in names],
                                      module) if names else loader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)
