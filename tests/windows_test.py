#!/usr/bin/env python3
"""Runs the Windows build of upcheat under Wine and checks what only a real
process shows: a run ended from outside leaves no partial output.

    windows_test.py UPCHEAT.EXE WINE [TEST_NAME ...]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

UPCHEAT = ""
WINE = ""
CHEATS = b"; sample\r\ngame:0:4E0:7F:0:Lives\r\ngame:1:10:5:43:Hit:Note\r\n"


class WindowsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="upcheat_windows_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_run_ended_from_outside_leaves_no_output(self):
        # The input is a pipe fed by the test, so the run is surely in the
        # middle when its process is killed (as Task Manager or a killed job
        # would end it: no handler of the program runs).
        os.mkfifo(self.path("feed.dat"))
        proc = subprocess.Popen([WINE, UPCHEAT, "feed.dat", "out.dat"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        with open(self.path("feed.dat"), "wb") as feed:
            feed.write(CHEATS * 1000)
            feed.flush()
            deadline = time.time() + 30
            while not os.path.exists(self.path("out.dat")):
                self.assertLess(time.time(), deadline, "no output was opened")
                time.sleep(0.01)
            time.sleep(0.2)  # the output marked and partly converted
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=30)
        deadline = time.time() + 10  # Wine's server closes the handle
        while os.path.exists(self.path("out.dat")) and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(sorted(os.listdir(self.dir)), ["feed.dat"])


def main():
    global UPCHEAT, WINE
    UPCHEAT, WINE = os.path.abspath(sys.argv[1]), sys.argv[2]
    names = ["WindowsTest." + name for name in sys.argv[3:]]
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(names, sys.modules[__name__]) if names else \
        loader.loadTestsFromTestCase(WindowsTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
