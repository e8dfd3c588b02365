#!/usr/bin/env python3
"""Runs the built upcheat binary on files larger than 2 GiB and checks that
every safeguard still holds: an existing output is asked about and kept,
and the input named twice is refused, both left untouched. The files are
sparse, so they cost no disk. Meant above all for 32-bit processors, where
only 64-bit file offsets make such files visible.

    large_file_test.py UPCHEAT [--emulator=CMD|ARG|...] [TEST_NAME ...]
                                        (see test_runner.py)

Linux builds only; skipped where the file system holds no sparse files."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import test_runner

COMMAND = []
SIZE = 2200 * 1000 * 1000  # past 2 GiB
HEAD = b"; head\r\n"
TAIL = b"; tail\r\n"


class LargeFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="upcheat_large_")
        with open(self.path("in.dat"), "wb") as f:
            f.write(b"game:0:4E0:7F:0:Lives\r\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def make_large(self, name):
        with open(self.path(name), "wb") as f:
            f.write(HEAD)
            f.seek(SIZE - len(TAIL))
            f.write(TAIL)
        if os.stat(self.path(name)).st_blocks * 512 > 16 << 20:
            self.skipTest("the file system here holds no sparse files")

    def assert_untouched(self, name):
        self.assertEqual(os.path.getsize(self.path(name)), SIZE)
        with open(self.path(name), "rb") as f:
            self.assertEqual(f.read(len(HEAD)), HEAD)
            f.seek(SIZE - len(TAIL))
            self.assertEqual(f.read(), TAIL)

    def run_upcheat(self, args):
        return subprocess.run(COMMAND + args, stdin=subprocess.DEVNULL,
                              capture_output=True, cwd=self.dir, timeout=120)

    def test_existing_large_output_is_asked_about_and_kept(self):
        self.make_large("out.dat")
        run = self.run_upcheat(["in.dat", "out.dat"])
        self.assertEqual(run.returncode, 4, run.stdout)
        self.assertEqual(run.stdout, b"\r\nFile 'out.dat' already exists ! Do you want to "
                         b"overwrite it (y = YES) ? \r\nFile 'out.dat' not overwritten !"
                         b"\r\n\r\n")
        self.assert_untouched("out.dat")

    def test_line_past_the_size_limit_of_a_32_bit_program(self):
        # A 32-bit program holds no line of 2 GiB or more: a sparse file of
        # 2.5 GiB with no line end is a line too long (the C++ runtime's
        # length_error), with no partial output.
        if not self.thirty_two_bit():
            self.skipTest("a 64-bit program would hold the whole line")
        with open(self.path("big.dat"), "wb") as f:
            f.truncate(2500 << 20)
        run = self.run_upcheat(["big.dat", "out.dat"])
        self.assertEqual(run.returncode, 2, run.stdout)
        self.assertTrue(run.stdout.endswith(b"\r\nUnable to read 'big.dat' : a line is too "
                                            b"long for the memory available !\r\n\r\n"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.dat", "in.dat"])

    def thirty_two_bit(self):
        with open(COMMAND[-1], "rb") as program:
            return program.read(5) == b"\x7fELF\x01"  # ELFCLASS32

    def test_large_input_named_twice_is_refused(self):
        self.make_large("big.dat")
        run = self.run_upcheat(["big.dat", "./big.dat"])
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertEqual(run.stdout, b"Input and Output files must have a different "
                         b"name !\r\n\r\n")
        self.assert_untouched("big.dat")


def not_here(options):
    if options.upcheat.endswith(".exe"):
        return "sparse files past 2 GiB are tried on Linux builds"
    return None


def start(options):
    global COMMAND
    COMMAND = options.emulator + [options.upcheat]


if __name__ == "__main__":
    test_runner.main(LargeFileTest, not_here, start)
