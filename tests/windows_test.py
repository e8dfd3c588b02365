#!/usr/bin/env python3
"""Runs the Windows build of upcheat under Wine and checks what only a real
process shows: a run ended from outside or by Ctrl-C leaves no partial
output, and on a console (Wine gives a program on a terminal a real one,
here in tmux, whose screen the test reads) names in any script show as
written, and a console the program has to itself waits for a key.

    windows_test.py UPCHEAT.EXE --emulator=wine [TEST_NAME ...]
                                        (see test_runner.py)

Windows builds under Wine only; elsewhere every test is skipped. The
helpers start_without_handles.exe and hold_open.exe are found next to
UPCHEAT.EXE.
"""

import os
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import test_runner

UPCHEAT = ""
WINE = ""
CHEATS = b"; sample\r\ngame:0:4E0:7F:0:Lives\r\ngame:1:10:5:43:Hit:Note\r\n"
CONVERTED = (b"; sample\r\n:game:00000000:4E0:7F:FFFFFFFF:Lives\r\n"
             b":game:01000040:10:00:FFFFFF05:Hit:Note\r\n")
PRESS_A_KEY = "Press any key to close this window."


def limit_file_size():
    """A write past 64 KiB fails (SIGXFSZ ignored: Wine would die of it)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))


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

    def test_started_without_standard_handles(self):
        # As a service or a scheduled task may start it: the question's
        # answer reads as refused, and no file of the run takes the place
        # of a missing stream.
        with open(self.path("in.dat"), "wb") as f:
            f.write(b"y" + CHEATS)
        with open(self.path("out.dat"), "wb") as f:
            f.write(b"old")
        launcher = os.path.join(os.path.dirname(UPCHEAT), "start_without_handles.exe")
        # A "y" that the program would read if it had inherited this input.
        run = subprocess.run([WINE, launcher, UPCHEAT, "in.dat", "out.dat"], cwd=self.dir,
                             input=b"y\n", capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 4, run)
        for name, data in [("in.dat", b"y" + CHEATS), ("out.dat", b"old")]:
            with open(self.path(name), "rb") as f:
                self.assertEqual(f.read(), data)

    def test_output_held_open_by_another_program(self):
        # A program holds the output open for reading, sharing its reading
        # and writing but not its deletion: the run still replaces it, and a
        # failed run empties it, and removes it once it is let go. Shared for
        # reading only, it cannot be written: exit 3, untouched.
        holder_exe = os.path.join(os.path.dirname(UPCHEAT), "hold_open.exe")
        cases = [("r", "completes", 3, b"old"), ("rw", "completes", 0, CONVERTED),
                 ("rw", "write fails", 3, b""), ("rw", "let go, write fails", 3, None)]
        big = CHEATS * 20000
        for sharing, ending, code, left in cases:
            with self.subTest(sharing=sharing, ending=ending):
                with open(self.path("in.dat"), "wb") as f:
                    f.write(big if "write fails" in ending else CHEATS)
                with open(self.path("out.dat"), "wb") as f:
                    f.write(b"old")
                holder = subprocess.Popen([WINE, holder_exe, "out.dat", sharing], cwd=self.dir,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                self.assertEqual(holder.stdout.readline().strip(), b"held")
                if ending.startswith("let go"):
                    run = self.run_on_fifo(holder.communicate, big)
                else:
                    run = subprocess.run([WINE, UPCHEAT, "in.dat", "out.dat"], input=b"y\n",
                                         capture_output=True, cwd=self.dir, timeout=60,
                                         preexec_fn=limit_file_size)
                holder.communicate(timeout=30)
                self.assertEqual(run.returncode, code, run)
                if left is None:
                    self.assertFalse(os.path.exists(self.path("out.dat")))
                else:
                    with open(self.path("out.dat"), "rb") as f:
                        self.assertEqual(f.read(), left)

    def test_output_name_taken_in_the_middle(self):
        # Another file renamed over the output while the run goes on: the
        # conversion is nowhere to be found (exit 3), and that file is spared.
        def take_name():
            with open(self.path("other.dat"), "wb") as f:
                f.write(b"someone else's")
            os.rename(self.path("other.dat"), self.path("out.dat"))

        run = self.run_on_fifo(take_name, CHEATS)
        self.assertEqual(run.returncode, 3, run)
        with open(self.path("out.dat"), "rb") as f:
            self.assertEqual(f.read(), b"someone else's")

    def run_on_fifo(self, middle, data):
        """Converts a pipe into out.dat, replacing it (the file-size limit
        set); calls `middle` once the output is open, then feeds `data`."""
        if not os.path.exists(self.path("out.dat")):
            with open(self.path("out.dat"), "wb") as f:
                f.write(b"old")
        os.mkfifo(self.path("feed.dat"))
        proc = subprocess.Popen([WINE, UPCHEAT, "feed.dat", "out.dat"], cwd=self.dir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limit_file_size)
        proc.stdin.write(b"y\n")
        proc.stdin.close()
        proc.stdin = None
        with open(self.path("feed.dat"), "wb") as feed:
            deadline = time.time() + 30
            while os.path.getsize(self.path("out.dat")) != 0:
                self.assertLess(time.time(), deadline, "the output was never opened")
                time.sleep(0.01)
            middle()
            try:
                feed.write(data)
            except BrokenPipeError:
                pass
        stdout, stderr = proc.communicate(timeout=60)
        os.unlink(self.path("feed.dat"))
        return subprocess.CompletedProcess(proc.args, proc.returncode, stdout, stderr)

    def start_on_console(self, args, shell="", redirect=""):
        """Starts the program on a console in tmux: alone on a console of
        its own, as from Explorer, or with `shell` (say "cmd /c": a command
        prompt that shares its console) starting it; `redirect` is added to
        the command line as it stands. Returns the tmux command that reaches
        it. Its exit code shows as exit=N."""
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.consoles = getattr(self, "consoles", 0) + 1
        server = ["tmux", "-L", "upcheat_%d_%d" % (os.getpid(), self.consoles)]
        command = "cd %s && %s %s %s %s %s; echo exit=$?; sleep 60" % (
            shlex.quote(self.dir), shlex.quote(WINE), shell, shlex.quote(UPCHEAT),
            " ".join(shlex.quote(arg) for arg in args), redirect)
        subprocess.run(server + ["-f", "/dev/null", "new-session", "-d", "-x", "150",
                                 "-y", "20", command], check=True)
        self.addCleanup(subprocess.run, server + ["kill-server"],
                        stderr=subprocess.DEVNULL)
        return server

    def test_names_on_a_console(self):
        with open(self.path("чит.dat"), "wb") as f:
            f.write(CHEATS)
        with open(self.path("чит.out"), "wb") as f:
            f.write(b"old")
        # Started at a command prompt, whose console it shares: no wait.
        server = self.start_on_console(["чит.dat", "чит.out"], shell="cmd /c")
        self.wait_for_screen(server, "Do you want to overwrite it (y = YES) ?")
        subprocess.run(server + ["send-keys", "y", "Enter"], check=True)
        screen = self.wait_for_screen(server, "exit=")
        self.assertNotIn(PRESS_A_KEY, screen)
        self.assertIn("File 'чит.out' already exists !", screen)
        self.assertIn("Converting 'чит.dat' into 'чит.out' ....", screen)
        self.assertIn("Conversion ended !", screen)
        self.assertIn("exit=0", screen)
        with open(self.path("чит.out"), "rb") as f:
            self.assertEqual(f.read(), b"; sample\r\n:game:00000000:4E0:7F:FFFFFFFF:"
                             b"Lives\r\n:game:01000040:10:00:FFFFFF05:Hit:Note\r\n")

    def test_ctrl_c_on_a_console_leaves_no_output(self):
        os.mkfifo(self.path("feed.dat"))
        server = self.start_on_console(["feed.dat", "out.dat"])
        with open(self.path("feed.dat"), "wb") as feed:
            feed.write(CHEATS * 1000)
            feed.flush()
            self.wait_for_screen(server, "Converting 'feed.dat' into 'out.dat' ....")
            self.assertTrue(os.path.exists(self.path("out.dat")))
            subprocess.run(server + ["send-keys", "C-c"], check=True)
            screen = self.wait_for_screen(server, "exit=")
        # The code Windows gives an interrupted program, 0xC000013A, as
        # Linux sees it.
        self.assertIn("exit=58", screen)
        self.assertEqual(sorted(os.listdir(self.dir)), ["feed.dat"])

    def test_window_of_its_own_waits_for_a_key(self):
        # As when started from Explorer: after the last message the window
        # waits, also after the answer's Enter; the key that ends the wait,
        # Ctrl-C too, leaves the run's own exit code (an interrupted run's
        # would be exit=58).
        with open(self.path("in.dat"), "wb") as f:
            f.write(CHEATS)
        cases = [("the answer's Enter", ["in.dat", "out.dat"], "q", "exit=0"),
                 ("a failed run", ["missing.dat"], "Enter", "exit=2"),
                 ("closed by Ctrl-C", ["in.dat", "out.dat"], "C-c", "exit=0")]
        for case, args, key, code in cases:
            with self.subTest(case=case):
                if args[0] == "in.dat":  # asks before it replaces it
                    with open(self.path("out.dat"), "wb") as f:
                        f.write(b"old")
                server = self.start_on_console(args)
                if args[0] == "in.dat":
                    self.wait_for_screen(server, "Do you want to overwrite it (y = YES) ?")
                    subprocess.run(server + ["send-keys", "y", "Enter"], check=True)
                self.wait_for_screen(server, PRESS_A_KEY, "exit=")
                time.sleep(0.5)  # time enough for a run that does not wait to end
                screen = self.wait_for_screen(server, PRESS_A_KEY, "exit=")
                self.assertNotIn("exit=", screen)
                last = "Unable to read" if code == "exit=2" else "Conversion ended !"
                self.assertLess(screen.index(last), screen.index(PRESS_A_KEY))
                subprocess.run(server + ["send-keys", key], check=True)
                self.assertIn(code, self.wait_for_screen(server, "exit="))
                subprocess.run(server + ["kill-server"], check=True)

    def test_window_of_its_own_redirected_does_not_wait(self):
        # Standard input or output redirected: whoever redirected it reads
        # the messages, so the run ends as it would anywhere.
        for redirect in ["< /dev/null", "> said.txt"]:
            with self.subTest(redirect=redirect):
                server = self.start_on_console(["missing.dat"], redirect=redirect)
                screen = self.wait_for_screen(server, "exit=")
                self.assertIn("exit=2", screen)
                self.assertNotIn(PRESS_A_KEY, screen)
        with open(self.path("said.txt"), "rb") as f:
            self.assertEqual(f.read(), b"\r\nUnable to read 'missing.dat' !\r\n\r\n")

    def wait_for_screen(self, server, *texts):
        """The screen once it shows any of `texts`."""
        deadline = time.time() + 60
        while True:
            screen = subprocess.run(server + ["capture-pane", "-p"], check=True,
                                    capture_output=True).stdout.decode("utf-8", "replace")
            if any(text in screen for text in texts):
                return screen
            self.assertLess(time.time(), deadline, screen)
            time.sleep(0.1)


def not_here(options):
    if not options.upcheat.endswith(".exe") or not options.emulator:
        return "these tests run the Windows build under Wine"
    return None


def start(options):
    global UPCHEAT, WINE
    UPCHEAT, WINE = options.upcheat, options.emulator[0]


if __name__ == "__main__":
    test_runner.main(WindowsTest, not_here, start)
