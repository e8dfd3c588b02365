#!/usr/bin/env python3
"""Runs the built upcheat binary under real faults and checks that nothing is
lost: the exit code, the exact messages, the input left byte for byte as it
was, and no partial output or stray file left behind.

    fault_test.py UPCHEAT [TEST_NAME ...]   (see test_runner.py)

Native Linux builds only: under an emulator, or for Windows, every test is
skipped. Permission cases mean nothing to root, so as root they run as an
unprivileged user through setpriv, or are skipped with the reason. The
library that makes a close fail, libclose_fails.so, is found next to
UPCHEAT."""

import atexit
import fcntl
import os
import pty
import re
import tty
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import test_runner

UPCHEAT = ""
CLOSE_FAILS = ""  # the preload library whose close() fails for *.close-fails
WORST_MOMENTS = ""  # the preload library of races and faults by name (see its source)
NOBODY = 65534
CHEATS = b"; sample\r\ngame:0:4E0:7F:0:Lives\r\ngame:1:10:5:43:Hit:Note\r\n"
CONVERTED = (b"; sample\r\n:game:00000000:4E0:7F:FFFFFFFF:Lives\r\n"
             b":game:01000040:10:00:FFFFFF05:Hit:Note\r\n")


def question(name):
    return (b"\r\nFile '" + name.encode() + b"' already exists ! "
            b"Do you want to overwrite it (y = YES) ? ")


def comment_report(line):
    return (b"ERROR ! Following line is added as comment cheat (type 60000000) :\r\n" +
            line + b"\r\n\r\n\r\n")


def converting(source, target):
    return ("\r\nConverting '%s' into '%s' .... " % (source, target)).encode()


def unprivileged_prefix():
    """The command prefix that drops root, or None when not needed."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return None
    probe = subprocess.run([setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                            "--clear-groups", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    return [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def limit_file_size():
    # As `ulimit -f` sets it: SIGXFSZ left to end the process.
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def allow_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (64 << 20, 64 << 20))


# The signals whose default action ends the process, apart from SIGKILL,
# SIGPIPE and SIGXFSZ, and whether that action dumps a core.
ENDING_SIGNALS = [(getattr(signal, name), "core") for name in [
    "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGSEGV", "SIGXCPU",
    "SIGSYS"]] + [(getattr(signal, name), "end") for name in [
        "SIGHUP", "SIGINT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGIO",
        "SIGPWR", "SIGVTALRM", "SIGPROF", "SIGRTMIN", "SIGRTMAX"]] + [
            (signal.SIGRTMIN + 1, "end")]

# The sanitizers' own handlers of faults left out, so that a run under them
# handles those signals as any other (elsewhere the variable is unused).
SANITIZERS_LEAVE_SIGNALS = dict(os.environ, ASAN_OPTIONS=":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "handle_segv=0", "handle_sigbus=0",
                  "handle_sigfpe=0"])))


def answer_and_close(proc, answer):
    proc.stdin.write(answer)
    proc.stdin.close()
    proc.stdin = None  # so that communicate() leaves it alone


def feed_ignoring_a_closed_pipe(feed, data):
    for step in (lambda: feed.write(data), feed.close):
        try:
            step()
        except BrokenPipeError:
            pass


class FaultTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="upcheat_fault_")
        os.chmod(self.dir, 0o777)  # reachable by the unprivileged user too
        self.input = self.path("in.dat")
        self.write(self.input, CHEATS)

    def tearDown(self):
        # By descriptors, which reach folders of any depth.
        for _, dirs, _, root in os.fwalk(self.dir):
            for d in dirs:
                os.chmod(d, 0o777, dir_fd=root)
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(name, "wb") as f:
            f.write(data)

    def read(self, name):
        with open(name, "rb") as f:
            return f.read()

    def run_upcheat(self, args, answer=b"", prefix=(), **kwargs):
        return subprocess.run(list(prefix) + [UPCHEAT] + args, input=answer,
                              capture_output=True, cwd=self.dir, timeout=60, **kwargs)

    def assert_files(self, names):
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))

    def assert_input_intact(self):
        self.assertEqual(self.read(self.input), CHEATS)

    def need_unprivileged(self):
        prefix = unprivileged_prefix()
        if prefix is None:
            self.skipTest("running as root and cannot drop to an unprivileged "
                          "user (setpriv missing or refused)")
        return prefix

    def need_terminal(self):
        """A new pseudo-terminal, (master, slave); the test is skipped where
        none can be made (no devpts mounted, or no pseudo-terminal left)."""
        try:
            return pty.openpty()
        except OSError as error:
            self.skipTest("no pseudo-terminal can be made here: %s" % error)

    def need_terminals(self):
        """Skips the whole test, before its cases, where need_terminal()
        would skip each of them."""
        for fd in self.need_terminal():
            os.close(fd)

    def fork_on_terminal(self):
        """pty.fork(), or the test skipped as need_terminal() says."""
        try:
            return pty.fork()
        except OSError as error:
            self.skipTest("no pseudo-terminal can be made here: %s" % error)

    def test_device_that_is_full(self):
        run = self.run_upcheat(["in.dat", "/dev/full"], b"y\n")
        self.assertEqual(run.returncode, 3)
        self.assertEqual(run.stdout, question("/dev/full") +
                         converting("in.dat", "/dev/full") +
                         b"\r\nUnable to write '/dev/full' !\r\n\r\n")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))
        self.assert_input_intact()
        self.assert_files(["in.dat"])

    def test_file_that_cannot_grow(self):
        # The file-size limit is a failed write, for a new output and for
        # one that replaces a file.
        self.write(self.input, CHEATS * 20000)
        for replaced in [False, True]:
            with self.subTest(replaced=replaced):
                if replaced:
                    self.write(self.path("out.dat"), b"old")
                run = self.run_upcheat(["in.dat", "out.dat"], b"y\n",
                                       preexec_fn=limit_file_size)
                self.assertEqual(run.returncode, 3)
                self.assertEqual(run.stdout, (question("out.dat") if replaced else b"") +
                                 converting("in.dat", "out.dat") +
                                 b"\r\nUnable to write 'out.dat' !\r\n\r\n")
                self.assertEqual(self.read(self.input), CHEATS * 20000)
                self.assert_files(["in.dat"])

    def test_input_is_folder(self):
        os.mkdir(self.path("folder.dat"))
        run = self.run_upcheat(["folder.dat"], b"y\n")
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, b"\r\nUnable to read 'folder.dat' !\r\n\r\n")
        self.assert_files(["in.dat", "folder.dat"])

    def test_input_that_fails_while_read(self):
        # Reading a process's own memory from offset 0 fails with EIO once the
        # file is open: a read error in the middle of the conversion.
        run = self.run_upcheat(["/proc/self/mem", "out.dat"])
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, converting("/proc/self/mem", "out.dat") +
                         b"\r\nUnable to read '/proc/self/mem' !\r\n\r\n")
        self.assert_files(["in.dat"])

    def test_same_file_under_other_names(self):
        os.mkdir(self.path("sub"))
        os.symlink("in.dat", self.path("link.dat"))
        os.link(self.input, self.path("hard.dat"))
        for other in ["./in.dat", "sub/../in.dat", "link.dat", "hard.dat",
                      self.input]:
            with self.subTest(other=other):
                run = self.run_upcheat(["in.dat", other], b"y\n")
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, b"Input and Output files must "
                                 b"have a different name !\r\n\r\n")
                self.assert_input_intact()
        self.assert_files(["in.dat", "sub", "link.dat", "hard.dat"])

    def test_output_writable_but_not_readable(self):
        prefix = self.need_unprivileged()
        out = self.path("out.dat")
        self.write(out, b"keep")
        os.chmod(out, 0o200)
        if os.geteuid() == 0:
            os.chown(out, NOBODY, NOBODY)
        run = self.run_upcheat(["in.dat", "out.dat"], b"\n", prefix)
        self.assertEqual(run.returncode, 4)
        self.assertEqual(run.stdout, question("out.dat") +
                         b"\r\nFile 'out.dat' not overwritten !\r\n\r\n")
        os.chmod(out, 0o600)
        self.assertEqual(self.read(out), b"keep")

    def test_output_folder_not_writable(self):
        prefix = self.need_unprivileged()
        locked = self.path("locked")
        os.mkdir(locked)
        os.chmod(locked, 0o555)
        run = self.run_upcheat(["in.dat", "locked/out.dat"], b"", prefix)
        self.assertEqual(run.returncode, 3)
        self.assertEqual(run.stdout, b"\r\nUnable to write 'locked/out.dat' !\r\n\r\n")
        self.assertEqual(os.listdir(locked), [])

    def test_output_folder_that_cannot_be_listed(self):
        # A drop box, which its users may write and search but not list
        # (`chmod 333`), takes the output.
        prefix = self.need_unprivileged()
        os.mkdir(self.path("drop"))
        os.chmod(self.path("drop"), 0o333)
        run = self.run_upcheat(["in.dat", "drop/out.dat"], b"", prefix)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(self.read(self.path("drop/out.dat")), CONVERTED)

    def test_new_output_takes_the_umask(self):
        # As any new file: 0666 less the umask.
        for umask, mode in [(0o022, 0o644), (0o002, 0o664)]:
            with self.subTest(umask=oct(umask)):
                run = self.run_upcheat(["in.dat", "out.dat"],
                                       preexec_fn=lambda: os.umask(umask))
                self.assertEqual(run.returncode, 0)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("out.dat")).st_mode), mode)
                os.unlink(self.path("out.dat"))

    def test_input_not_readable(self):
        prefix = self.need_unprivileged()
        os.chmod(self.input, 0o000)
        run = self.run_upcheat(["in.dat", "out.dat"], b"", prefix)
        os.chmod(self.input, 0o644)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, b"\r\nUnable to read 'in.dat' !\r\n\r\n")
        self.assert_input_intact()
        self.assert_files(["in.dat"])

    def test_interrupted_run_removes_output(self):
        # Every signal whose default action ends the process: the partial
        # output goes, and the run ends by that very signal, with a core
        # dumped where the default action dumps one. SIGPIPE and SIGXFSZ,
        # which the run takes to make writes fail, leave it to its end. The
        # input is a pipe fed by the test, so the signal surely lands while
        # the conversion is under way.
        cores_here = self.cores_land_in_the_working_folder()
        for number, action in ENDING_SIGNALS + [(signal.SIGPIPE, "none"),
                                                (signal.SIGXFSZ, "none")]:
            with self.subTest(signal=number):
                proc, feed = self.start_on_fifo(
                    env=SANITIZERS_LEAVE_SIGNALS,
                    preexec_fn=allow_core_dumps if cores_here else no_core_dumps)
                with feed:
                    feed.write(CHEATS * 10000)
                    feed.flush()
                    proc.send_signal(number)
                    if action == "none":
                        feed.write(CHEATS)
                _, status = os.waitpid(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(status)
                proc.stdout.close()
                proc.stderr.close()
                os.unlink(self.path("feed.dat"))
                if action == "none":
                    self.assertEqual(proc.returncode, 0)
                    self.assertEqual(self.read(self.path("out.dat")), CONVERTED * 10001)
                    os.unlink(self.path("out.dat"))
                    continue
                self.assertEqual(proc.returncode, -number)
                if cores_here:
                    self.assertEqual(os.WCOREDUMP(status), action == "core")
                    for core in [n for n in os.listdir(self.dir) if n.startswith("core")]:
                        os.unlink(self.path(core))
                self.assert_files(["in.dat"])

    def cores_land_in_the_working_folder(self):
        """Whether a core dump is a file in the process's working folder,
        so that a core-dumping signal is seen to dump (not under the
        sanitizers, which turn dumps off)."""
        try:
            with open("/proc/sys/kernel/core_pattern") as pattern:
                where = pattern.read().strip()
        except OSError:
            return False
        return not self.sanitized() and where != "" and "/" not in where and \
            not where.startswith("|")

    def test_cpu_time_limit(self):
        # `ulimit -t 1`: the run ends by SIGXCPU and its output goes. Long
        # lines, whose fields after the seventh are dropped, cost time and
        # write next to nothing.
        line = b"game:0:1:2:0:Lives:Note:" + b"x" * (1 << 20) + b"\r\n"

        def limit_cpu_time():
            no_core_dumps()
            resource.setrlimit(resource.RLIMIT_CPU, (1, 60))

        proc, feed = self.start_on_fifo(preexec_fn=limit_cpu_time)
        deadline = time.time() + 60
        with feed:
            while proc.poll() is None:
                self.assertLess(time.time(), deadline)
                try:
                    os.write(feed.fileno(), line)
                except BrokenPipeError:
                    break
            proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, -signal.SIGXCPU)
        os.unlink(self.path("feed.dat"))
        self.assert_files(["in.dat"])

    def start_on_fifo(self, output="out.dat", answer=None, watch="out.dat", prefix=(),
                      **kwargs):
        """Starts a conversion of a pipe into `output` (the command behind
        `prefix`); returns the process and the pipe's writing end once
        `watch` is there and empty (an existing one emptied by the run)."""
        fifo = self.path("feed.dat")
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
        proc = subprocess.Popen(list(prefix) + [UPCHEAT, "feed.dat", output], cwd=self.dir,
                                stdin=subprocess.DEVNULL if answer is None else subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
        if answer is not None:
            answer_and_close(proc, answer)
        feed = open(fifo, "wb")
        deadline = time.time() + 10
        while not (os.path.exists(self.path(watch)) and
                   os.path.getsize(self.path(watch)) == 0):
            self.assertLess(time.time(), deadline)
            time.sleep(0.01)
        return proc, feed

    def test_output_name_taken_in_the_middle(self):
        # Another file is renamed over the output while the run goes on; the
        # run then fails, is interrupted or reaches its end, where its output
        # is nowhere to be found: a failure. That file is spared.
        for ending in ["write fails", "SIGINT", "completes"]:
            with self.subTest(ending=ending):
                limit = limit_file_size if ending == "write fails" else None
                proc, feed = self.start_on_fifo(preexec_fn=limit)
                self.write(self.path("other.dat"), b"someone else's")
                os.rename(self.path("other.dat"), self.path("out.dat"))
                self.end_run(proc, feed, ending, "out.dat")
                self.assertEqual(self.read(self.path("out.dat")), b"someone else's")
                self.assert_input_intact()
                os.unlink(self.path("feed.dat"))
                os.unlink(self.path("out.dat"))
                self.assert_files(["in.dat"])

    def end_run(self, proc, feed, ending, output, code=3):
        """Ends a run that start_on_fifo started, by SIGINT, by a write that
        fails (the file size limit) or by the end of its input ("completes"),
        and checks how it ended: by SIGINT, or with `code`."""
        if ending == "SIGINT":
            proc.send_signal(signal.SIGINT)
        feed_ignoring_a_closed_pipe(feed, CHEATS * (1 if ending == "completes" else 20000))
        stdout, _ = proc.communicate(timeout=10)
        if ending == "SIGINT":
            self.assertEqual(proc.returncode, -signal.SIGINT)
            return
        self.assertEqual(proc.returncode, code, stdout)
        if code == 3:
            self.assertTrue(stdout.endswith(b"\r\nUnable to write '" + output.encode() +
                                            b"' !\r\n\r\n"), stdout)

    def test_output_folder_renamed_in_the_middle(self):
        # A folder above the output renamed while the run goes on (a user
        # tidying up): the output is removed, or kept, where it now is.
        for ending, code in [("write fails", 3), ("SIGINT", None), ("completes", 0)]:
            with self.subTest(ending=ending):
                os.makedirs(self.path("games/sf2"))
                limit = limit_file_size if ending == "write fails" else None
                proc, feed = self.start_on_fifo("games/sf2/out.dat", watch="games/sf2/out.dat",
                                                preexec_fn=limit)
                os.rename(self.path("games"), self.path("tidy"))
                self.end_run(proc, feed, ending, "games/sf2/out.dat", code)
                kept = os.listdir(self.path("tidy/sf2"))
                self.assertEqual(kept, ["out.dat"] if code == 0 else [])
                shutil.rmtree(self.path("tidy"))
                os.unlink(self.path("feed.dat"))

    def test_output_folder_removed_in_the_middle(self):
        os.mkdir(self.path("sub"))
        proc, feed = self.start_on_fifo("sub/out.dat", watch="sub/out.dat")
        shutil.rmtree(self.path("sub"))
        self.end_run(proc, feed, "completes", "sub/out.dat")
        self.assert_files(["in.dat", "feed.dat"])

    def test_output_under_another_name(self):
        # `ln out.dat backup.dat` before a replacing run, or the output moved
        # to backup.dat during the run, or linked there with its name then
        # made a symbolic link to it (`ln out.dat backup.dat; ln -sf
        # backup.dat out.dat`), and then the run fails: no name of the file
        # keeps a partial conversion, and the symbolic link, no name of the
        # run's file, stays.
        for how in ["linked", "moved", "relinked"]:
            for ending in ["write fails", "SIGINT"]:
                with self.subTest(how=how, ending=ending):
                    if how == "linked":
                        self.write(self.path("out.dat"), b"old")
                        os.link(self.path("out.dat"), self.path("backup.dat"))
                    limit = limit_file_size if ending == "write fails" else None
                    proc, feed = self.start_on_fifo(
                        "out.dat", b"y\n" if how == "linked" else None, preexec_fn=limit)
                    if how == "moved":
                        os.rename(self.path("out.dat"), self.path("backup.dat"))
                    if how == "relinked":
                        os.link(self.path("out.dat"), self.path("backup.dat"))
                        os.symlink("backup.dat", self.path("new.link"))
                        os.rename(self.path("new.link"), self.path("out.dat"))
                    self.end_run(proc, feed, ending, "out.dat")
                    # Relinked before the run held its new output, the
                    # file's other name may go with it; it never keeps a
                    # partial conversion.
                    kept = ["backup.dat"]
                    if how == "relinked" and not os.path.exists(self.path("backup.dat")):
                        kept = []
                    for name in kept:
                        self.assertEqual(self.read(self.path(name)), b"")
                    link = ["out.dat"] if how == "relinked" else []
                    self.assert_files(["in.dat", "feed.dat"] + kept + link)
                    for name in ["feed.dat"] + kept + link:
                        os.unlink(self.path(name))

    def test_failed_run_whose_output_name_cannot_be_removed(self):
        # An existing output that the user may write, in a folder that the
        # user may not change (read-only, or sticky and another's, which
        # takes root to set up): its name stays, but the run still empties it.
        prefix = self.need_unprivileged()
        for folder_mode in [0o555] + ([0o1777] if prefix else []):
            for ending in ["write fails", "SIGINT"]:
                with self.subTest(folder=oct(folder_mode), ending=ending):
                    folder = self.path("locked")
                    os.mkdir(folder)
                    self.write(self.path("locked/out.dat"), b"old")
                    os.chmod(self.path("locked/out.dat"), 0o666)
                    os.chmod(folder, folder_mode)
                    limit = limit_file_size if ending == "write fails" else None
                    proc, feed = self.start_on_fifo("locked/out.dat", b"y\n",
                                                    "locked/out.dat", prefix,
                                                    preexec_fn=limit)
                    self.end_run(proc, feed, ending, "locked/out.dat")
                    self.assertEqual(os.listdir(folder), ["out.dat"])
                    self.assertEqual(self.read(self.path("locked/out.dat")), b"")
                    os.chmod(folder, 0o755)
                    shutil.rmtree(folder)
                    os.unlink(self.path("feed.dat"))

    def test_output_moved_just_before_its_name_is_removed(self):
        # Another program renames the output between the check of its name
        # and the removal: the moved file keeps no partial conversion.
        env = self.preloaded(WORST_MOMENTS)
        for ending in ["write fails", "SIGINT"]:
            with self.subTest(ending=ending):
                limit = limit_file_size if ending == "write fails" else None
                proc, feed = self.start_on_fifo("out.moves-away", watch="out.moves-away",
                                                env=env, preexec_fn=limit)
                self.end_run(proc, feed, ending, "out.moves-away")
                self.assertEqual(self.read(self.path("out.moves-away.moved")), b"")
                os.unlink(self.path("out.moves-away.moved"))
                os.unlink(self.path("feed.dat"))
                self.assert_files(["in.dat"])

    def test_file_that_appears_where_a_new_output_goes(self):
        # Another program creates a file at the output's name between the
        # look-up that found nothing and the creation: it is asked about as
        # any existing output, and kept unless the answer is yes.
        env = self.preloaded(WORST_MOMENTS)
        for answer, code in [(b"n\n", 4), (b"", 4), (b"y\n", 0)]:
            with self.subTest(answer=answer):
                run = self.run_upcheat(["in.dat", "out.appears"], answer, env=env)
                self.assertEqual(run.returncode, code)
                self.assertEqual(run.stdout, question("out.appears") + (
                    converting("in.dat", "out.appears") + b"\r\nConversion ended !\r\n\r\n"
                    if code == 0 else b"\r\nFile 'out.appears' not overwritten !\r\n\r\n"))
                self.assertEqual(self.read(self.path("out.appears")),
                                 CONVERTED if code == 0 else b"someone else's")
                os.unlink(self.path("out.appears"))

    def test_output_that_cannot_be_emptied(self):
        # Only an output with bytes in it is emptied: a new or empty one is
        # written as it is (emptying it would make ext4 write it out at the
        # close); a non-empty one that cannot be emptied is left as it was.
        env = self.preloaded(WORST_MOMENTS)
        for old, code in [(None, 0), (b"", 0), (b"old", 3)]:
            with self.subTest(old=old):
                if old is not None:
                    self.write(self.path("out.truncate-fails"), old)
                run = self.run_upcheat(["in.dat", "out.truncate-fails"], b"y\n", env=env)
                self.assertEqual(run.returncode, code, run.stdout)
                self.assertEqual(self.read(self.path("out.truncate-fails")),
                                 CONVERTED if code == 0 else old)
                os.unlink(self.path("out.truncate-fails"))

    def test_descriptor_limits_leave_no_created_output(self):
        # `prlimit --nofile=N`: each step of the opening fails in turn (the
        # folder, the new file, the guard's own descriptor of it), and a run
        # that fails after it created its output removes it; for a name
        # that leads through a link to a missing file, and through a link
        # to a folder, too.
        if self.sanitized():
            self.skipTest("the sanitizers' runtime opens files of its own")
        os.mkdir(self.path("sub"))
        os.symlink("new.dat", self.path("link.out"))
        os.symlink("sub", self.path("linked"))
        for output, answer, made in [("new.dat", b"", "new.dat"),
                                     ("link.out", b"y\n", "new.dat"),
                                     ("linked/new.dat", b"", "sub/new.dat")]:
            codes = []
            for limit in range(4, 9):
                with self.subTest(output=output, nofile=limit):
                    run = self.run_upcheat([
                        "in.dat", output], answer, preexec_fn=lambda: resource.setrlimit(
                            resource.RLIMIT_NOFILE, (limit, limit)))
                    codes.append(run.returncode)
                    if run.returncode == 0:
                        self.assertEqual(self.read(self.path(made)), CONVERTED)
                        os.unlink(self.path(made))
                    self.assert_files(["in.dat", "sub", "link.out", "linked"])
                    self.assertEqual(os.listdir(self.path("sub")), [])
            self.assertEqual(codes, [3, 3, 3, 0, 0], output)

    def preloaded(self, library):
        """The environment that preloads `library`, or the test skipped."""
        if not library:
            self.skipTest("the preload library was not built next to the program")
        if self.sanitized():
            self.skipTest("AddressSanitizer must come first among the libraries")
        return dict(os.environ, LD_PRELOAD=library)

    def test_output_behind_a_link_from_a_deep_working_folder(self):
        # The working folder's absolute name is longer than PATH_MAX, so it
        # has no absolute name at all: the file behind the link is still
        # found and removed after a failed write, and the link stays.
        deep = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(24):
            os.mkdir("d" * 200, dir_fd=deep)
            below = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=deep)
            os.close(deep)
            deep = below
        self.addCleanup(os.close, deep)
        with open(os.open("in.dat", os.O_WRONLY | os.O_CREAT, dir_fd=deep), "wb") as f:
            f.write(CHEATS * 20000)
        with open(os.open("out.dat", os.O_WRONLY | os.O_CREAT, dir_fd=deep), "wb") as f:
            f.write(b"old")
        os.symlink("out.dat", "link.out", dir_fd=deep)

        def start_deep():
            os.fchdir(deep)
            limit_file_size()

        run = subprocess.run([UPCHEAT, "in.dat", "link.out"], input=b"y\n",
                             capture_output=True, timeout=60, preexec_fn=start_deep)
        self.assertEqual(run.returncode, 3, run.stdout)
        self.assertEqual(sorted(os.listdir(deep)), ["in.dat", "link.out"])

    def test_output_behind_a_link(self):
        # The file behind the link goes after a failure or an interrupt; the
        # link itself stays.
        for ending in ["write fails", "SIGINT"]:
            with self.subTest(ending=ending):
                self.write(self.path("out.dat"), b"old")
                os.symlink("out.dat", self.path("link.out"))
                limit = limit_file_size if ending == "write fails" else None
                proc, feed = self.start_on_fifo("link.out", b"y\n", preexec_fn=limit)
                self.end_run(proc, feed, ending, "link.out")
                self.assertEqual(os.readlink(self.path("link.out")), "out.dat")
                self.assert_files(["in.dat", "feed.dat", "link.out"])
                os.unlink(self.path("feed.dat"))
                os.unlink(self.path("link.out"))

    def test_closed_standard_streams(self):
        # Started with standard descriptors closed, the run's own files
        # must not take their numbers: the answer is not read from the
        # input, and no message lands in the output.
        self.write(self.input, b"y" + CHEATS + b"game:0:1:2:12:Bad\r\n")
        converted = (b"y; sample\r\n:game:00000000:4E0:7F:FFFFFFFF:Lives\r\n"
                     b":game:01000040:10:00:FFFFFF05:Hit:Note\r\n"
                     b":game:60000000:1:02:FFFFFFFF:Bad\r\n")
        cases = [((0,), True, 4, b"old"),
                 ((0, 1, 2), True, 4, b"old"),
                 ((1, 2), False, 0, converted),
                 ((0, 1, 2), False, 0, converted)]
        for closed, exists, code, output in cases:
            with self.subTest(closed=closed, exists=exists):
                if exists:
                    self.write(self.path("out.dat"), b"old")
                run = subprocess.run([UPCHEAT, "in.dat", "out.dat"], cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, timeout=60,
                                     preexec_fn=lambda: [os.close(fd) for fd in closed])
                self.assertEqual(run.returncode, code)
                self.assertEqual(self.read(self.path("out.dat")), output)
                self.assertEqual(self.read(self.input), b"y" + CHEATS +
                                 b"game:0:1:2:12:Bad\r\n")
                os.unlink(self.path("out.dat"))

    def test_closed_stream_and_no_null_device(self):
        # When the null device cannot be opened on a closed standard stream,
        # the run does not start at all: nothing may take that number.
        prefix = self.need_unprivileged()
        unshare = shutil.which("unshare")
        if os.geteuid() != 0 or unshare is None:
            self.skipTest("needs root and unshare to hide the null device")
        blocked = self.path("no-null")
        self.write(blocked, b"")
        os.chmod(blocked, 0)
        script = 'mount --bind "$0" /dev/null && exec "$@" <&-'
        run = subprocess.run([unshare, "--mount", "--propagation", "private", "sh", "-c",
                              script, blocked] + prefix + [UPCHEAT, "in.dat", "out.dat"],
                             capture_output=True, cwd=self.dir, timeout=60)
        if run.returncode != 3 and run.stderr:  # the program itself says nothing there
            self.skipTest("cannot hide the null device here: %r" % run.stderr)
        self.assertEqual(run.returncode, 3, run.stderr)
        self.assertEqual(run.stdout, b"")
        self.assert_files(["in.dat", "no-null"])

    def test_console_stream_that_is_a_file_of_the_run(self):
        # `>> out.dat` or `2>> in.dat`: the run is refused before it writes
        # anything, and nothing is written into either file.
        self.write(self.path("in.out"), b"old")
        os.link(self.path("in.out"), self.path("also.out"))
        same = b"Input and Output files must have a different name !\r\n\r\n"
        cases = [("stdout", "in.out", b""), ("stdout", "in.dat", b""),
                 ("stdout", "also.out", b""), ("stderr", "in.dat", same),
                 ("stderr", "in.out", same), ("both", "in.out", b"")]
        for stream, name, shown in cases:
            with self.subTest(stream=stream, file=name):
                with open(self.path(name), "ab") as console:
                    out = console if stream in ("stdout", "both") else subprocess.PIPE
                    err = console if stream in ("stderr", "both") else subprocess.PIPE
                    run = subprocess.run([UPCHEAT, "in.dat"], input=b"y\n", stdout=out,
                                         stderr=err, cwd=self.dir, timeout=60)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout or b"", shown)
                self.assert_input_intact()
                self.assertEqual(self.read(self.path("in.out")), b"old")
        # A device may be the console and the output at once.
        with open(os.devnull, "wb") as null:
            run = subprocess.run([UPCHEAT, "in.dat", os.devnull], input=b"y\n",
                                 stdout=null, stderr=null, cwd=self.dir, timeout=60)
        self.assertEqual(run.returncode, 0)

    def test_console_stream_that_cannot_be_written(self):
        # `2>/dev/full` or `>/dev/full`: a console write that fails for any
        # other reason than a reader that has gone loses only that text;
        # the conversion goes on and is whole.
        self.write(self.input, CHEATS + b"game:0:1:2:12:Bad\r\n")
        for stream in ["stdout", "stderr"]:
            with self.subTest(stream=stream):
                with open("/dev/full", "wb") as full:
                    run = subprocess.run([UPCHEAT, "in.dat", "out.dat"], stdin=subprocess.DEVNULL,
                                         stdout=full if stream == "stdout" else subprocess.PIPE,
                                         stderr=full if stream == "stderr" else subprocess.PIPE,
                                         cwd=self.dir, timeout=60)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(self.read(self.path("out.dat")),
                                 CONVERTED + b":game:60000000:1:02:FFFFFFFF:Bad\r\n")
                os.unlink(self.path("out.dat"))

    def test_console_pipe_whose_reader_has_gone(self):
        # `upcheat ... 2>&1 | head -n 1`: the run ends as by SIGPIPE and
        # its partial output goes, also when the caller blocked SIGPIPE;
        # unless the caller ignored it, which leaves the messages unwritten
        # and the conversion whole. `upcheat ... | head` ends by SIGPIPE too,
        # and so does a pipe on standard error alone that is given a report
        # too long for its buffer (written from where the line lies).
        reports = b"game:0:1:2:12:Bad\r\n" * 1000
        long_report = b"game:0:1:2:12:" + b"d" * (100 * 1000) + b"\r\n"
        starts = {
            "default": None,
            "ignored": lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN),
            "blocked": lambda: signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGPIPE]),
        }
        cases = [(sigpipe, "both", reports) for sigpipe in starts] + [
            ("default", "stdout", reports), ("default", "stderr", long_report)]
        for sigpipe, streams, data in cases:
            start = starts[sigpipe]
            with self.subTest(sigpipe=sigpipe, streams=streams):
                self.write(self.input, data)
                reader, writer = os.pipe()
                os.close(reader)
                out = writer if streams != "stderr" else subprocess.DEVNULL
                err = writer if streams != "stdout" else subprocess.DEVNULL
                run = subprocess.run([UPCHEAT, "in.dat", "out.dat"], stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=err, cwd=self.dir, timeout=60,
                                     preexec_fn=start)
                os.close(writer)
                # Standard output alone says its text at the end only, when
                # the output is whole and kept.
                kept = sigpipe == "ignored" or streams == "stdout"
                self.assertEqual(run.returncode, 0 if sigpipe == "ignored" else -signal.SIGPIPE)
                if kept:
                    self.assertEqual(len(self.read(self.path("out.dat"))), 1000 * 34)
                    os.unlink(self.path("out.dat"))
                self.assert_files(["in.dat"])

    def test_output_fifo_with_a_reader(self):
        # A FIFO is opened without waiting, and then written as any file:
        # a reader slower than the program gets every line. A reader that
        # comes only while the run waits for one gets them all too.
        fifo = self.path("out.fifo")
        os.mkfifo(fifo)
        self.write(self.input, CHEATS * 20000)
        for late in [False, True]:
            with self.subTest(late=late):
                proc = subprocess.Popen([UPCHEAT, "in.dat", "out.fifo"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        cwd=self.dir)
                answer_and_close(proc, b"y\n")
                if late:
                    self.wait_in_fifo_open(proc.pid)
                    self.assertIsNone(proc.poll(), "the run ended without a reader")
                received = b""
                with open(fifo, "rb") as reader:
                    time.sleep(0.2)  # the pipe fills up before anything is read
                    while True:
                        chunk = reader.read(4096)
                        if not chunk:
                            break
                        received += chunk
                stdout, _ = proc.communicate(timeout=10)
                self.assertEqual(proc.returncode, 0, stdout)
                self.assertEqual(received, CONVERTED * 20000)

    def test_output_under_a_read_lease(self):
        # Another program (a file server, say) holds a read lease on the
        # output: the run's open asks it to let the lease go, waits until
        # it has, and converts.
        out = self.path("out.dat")
        self.write(out, b"old")
        asked = []
        previous = signal.signal(signal.SIGIO, lambda *_: asked.append(True))
        self.addCleanup(signal.signal, signal.SIGIO, previous)
        with open(out, "rb") as held:
            try:
                fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_RDLCK)
            except OSError as error:
                self.skipTest("no lease can be taken here: %s" % error)
            proc = subprocess.Popen([UPCHEAT, "in.dat", "out.dat"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=self.dir)
            answer_and_close(proc, b"y\n")
            deadline = time.time() + 10
            while not asked:
                self.assertLess(time.time(), deadline, "the lease was never asked for")
                time.sleep(0.01)
            time.sleep(0.3)
            self.assertIsNone(proc.poll(), "the run did not wait for the lease")
        # Closed: the lease has gone.
        stdout, _ = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 0, stdout)
        self.assertEqual(self.read(out), CONVERTED)

    def test_output_pipe_whose_reader_has_gone(self):
        fifo = self.path("out.fifo")
        os.mkfifo(fifo)
        self.write(self.input, CHEATS * 20000)
        proc = subprocess.Popen([UPCHEAT, "in.dat", "out.fifo"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        answer_and_close(proc, b"y\n")
        with open(fifo, "rb") as reader:
            reader.read(1)
        stdout, _ = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 3)
        self.assertTrue(stdout.endswith(b"\r\nUnable to write 'out.fifo' !\r\n\r\n"), stdout)
        self.assert_files(["in.dat", "out.fifo"])

    def test_signal_ends_the_wait_for_a_fifo_reader(self):
        os.mkfifo(self.path("out.fifo"))
        for number in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            with self.subTest(signal=number):
                proc = subprocess.Popen([UPCHEAT, "in.dat", "out.fifo"], cwd=self.dir,
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                answer_and_close(proc, b"y\n")
                self.wait_in_fifo_open(proc.pid)
                proc.send_signal(number)
                proc.wait(timeout=10)
                self.assertEqual(proc.returncode, -number)
                self.assert_files(["in.dat", "out.fifo"])
                self.assert_input_intact()

    def wait_in_fifo_open(self, pid):
        """Waits until the process sleeps in the open of a FIFO (where the
        kernel shows it; elsewhere a moment)."""
        deadline = time.time() + 3
        shown = set()
        while time.time() < deadline:
            try:
                with open("/proc/%d/wchan" % pid) as wchan:
                    shown.add(wchan.read())
            except OSError:
                shown.add("")
            if "wait_for_partner" in shown:
                return
            time.sleep(0.01)
        self.assertLessEqual(shown, {"", "0"}, "the run never waited for the FIFO's reader")

    def test_line_too_long_for_the_memory_available(self):
        # A file of a few lines and then 300 MB without a line end (sparse,
        # so it costs no disk), and /dev/zero, converted in 400 MB. The
        # report on a line before it still goes out.
        big = self.path("big.dat")
        with open(big, "wb") as f:
            f.write(CHEATS + b"game:0:1:2:12:Bad\r\n")
            f.truncate(300 * 1000 * 1000)
        if self.sanitized():
            self.skipTest("AddressSanitizer ends the process when an allocation "
                          "fails, where the program would see std::bad_alloc")

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))

        for source in ["big.dat", "/dev/zero"]:
            with self.subTest(input=source):
                run = subprocess.run([UPCHEAT, source, "out.dat"], stdin=subprocess.DEVNULL,
                                     capture_output=True, cwd=self.dir, timeout=120,
                                     preexec_fn=limit_memory)
                self.assertEqual(run.returncode, 2, run.stderr[-2000:])
                self.assertEqual(run.stdout, converting(source, "out.dat") +
                                 b"\r\nUnable to read '" + source.encode() +
                                 b"' : a line is too long for the memory available !"
                                 b"\r\n\r\n")
                self.assertEqual(run.stderr, comment_report(b"game:0:1:2:12:Bad")
                                 if source == "big.dat" else b"")
                self.assert_files(["in.dat", "big.dat"])

    def run_in_address_space(self, size):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
        return self.run_upcheat(["in.dat", "out.dat"], b"y", preexec_fn=limit)

    def test_memory_that_runs_out_at_start_up(self):
        # Every address-space limit from the lowest at which the program
        # converts down to the one where the system's loader cannot start it,
        # page by page, so that each allocation the run makes before its
        # output is touched fails at one of them: exit 2, the program's
        # message, and the existing output kept. The limits come from this
        # very program, so any build and library finds its own.
        if self.sanitized():
            self.skipTest("the sanitizers reserve address space far beyond any "
                          "limit around the start of the program")
        self.write(self.path("out.dat"), b"old")
        low, high = 1 << 20, 64 << 20
        self.assertEqual(self.run_in_address_space(high).returncode, 0)
        while high - low > 4096:
            middle = (low + high) // 2 // 4096 * 4096
            self.write(self.path("out.dat"), b"old")
            converted = self.run_in_address_space(middle).returncode == 0
            low, high = (low, middle) if converted else (middle, high)
        ran_out = b"\r\nUnable to convert : the memory ran out !\r\n\r\n"
        limits = 0
        for size in range(high - 4096, 0, -4096):
            self.write(self.path("out.dat"), b"old")
            run = self.run_in_address_space(size)
            if run.returncode == 127 and limits > 0:
                break  # the loader could not start the program
            with self.subTest(limit=size):
                self.assertEqual(run.returncode, 2, run.stderr[-500:])
                self.assertIn(run.stdout, [ran_out, question("out.dat") + ran_out])
                self.assertEqual(self.read(self.path("out.dat")), b"old")
                self.assert_files(["in.dat", "out.dat"])
            limits += 1
        self.assertGreater(limits, 0)

    def test_failed_write_before_a_line_too_long(self):
        # The first block of the output cannot be written; the line too long
        # for the memory available comes after it: the failed write ends
        # the run.
        big = self.path("big.dat")
        with open(big, "wb") as f:
            f.write(CHEATS * 3000)  # more than one block of output
            f.truncate(300 * 1000 * 1000)
        if self.sanitized():
            self.skipTest("AddressSanitizer ends the process when an allocation "
                          "fails, where the program would see std::bad_alloc")

        def limit_memory_and_size():
            resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
            limit_file_size()

        run = subprocess.run([UPCHEAT, "big.dat", "out.dat"], stdin=subprocess.DEVNULL,
                             capture_output=True, cwd=self.dir, timeout=120,
                             preexec_fn=limit_memory_and_size)
        self.assertEqual(run.returncode, 3, run.stderr[-2000:])
        self.assertEqual(run.stdout, converting("big.dat", "out.dat") +
                         b"\r\nUnable to write 'out.dat' !\r\n\r\n")
        self.assert_files(["in.dat", "big.dat"])

    def test_failed_close_of_the_output(self):
        # The data may reach the disk only at the close: a close that fails
        # is a failed write.
        if not CLOSE_FAILS:
            self.skipTest("libclose_fails.so was not built next to the program")
        if self.sanitized():
            self.skipTest("AddressSanitizer must come first among the libraries")
        env = dict(os.environ, LD_PRELOAD=CLOSE_FAILS)
        run = self.run_upcheat(["in.dat", "out.close-fails"], env=env)
        self.assertEqual(run.returncode, 3)
        self.assertEqual(run.stdout, converting("in.dat", "out.close-fails") +
                         b"\r\nUnable to write 'out.close-fails' !\r\n\r\n")
        self.assert_files(["in.dat"])

    def sanitized(self):
        with open(UPCHEAT, "rb") as binary:
            return b"__asan_init" in binary.read()

    def test_reports_go_out_whole_in_few_writes(self):
        # Redirected, standard error gets its reports together, each whole
        # within one write, a long one with its line in the same write, and
        # all of them before the last message; redirected standard output
        # gets all of its text in one write at the end. A socket of packets
        # keeps the writes apart.
        line_10k = b"game:0:1:2:12:" + b"d" * 10000
        line_100k = b"game:0:1:2:12:" + b"d" * 100000
        self.write(self.input, b"game:0:1:2:12:Bad\r\nshort\r\n" * 3 + line_10k + b"\r\n" +
                   line_100k + b"\r\ngame:0:1:2:12:Bad\r\n")
        out_reader, out_writer = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        err_reader, err_writer = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        err_writer.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        with out_reader, out_writer, err_reader, err_writer:
            run = subprocess.run([UPCHEAT, "in.dat", "out.dat"], stdin=subprocess.DEVNULL,
                                 stdout=out_writer, stderr=err_writer, cwd=self.dir,
                                 timeout=60)
            self.assertEqual(run.returncode, 0)
            short = (b"ERROR ! Following line has fewer than 6 fields and is copied "
                     b"unchanged :\r\nshort\r\n\r\n\r\n")
            self.assertEqual(self.packets(err_reader),
                             [(comment_report(b"game:0:1:2:12:Bad") + short) * 3 +
                              comment_report(line_10k), comment_report(line_100k),
                              comment_report(b"game:0:1:2:12:Bad")])
            self.assertEqual(self.packets(out_reader),
                             [converting("in.dat", "out.dat") +
                              b"\r\nConversion ended !\r\n\r\n"])

    def test_reports_come_before_the_lines_that_follow_them(self):
        # Converted into standard output with standard error on the same
        # pipe: each report comes before its line's output line, though both
        # go out in blocks.
        bad = [b"game:0:1:2:12:Bad %d" % i for i in range(10000)]
        self.write(self.input, b"".join(line + b"\r\ngame:0:1:2:1:Good\r\n" for line in bad))
        run = subprocess.run([UPCHEAT, "in.dat", "/dev/stdout"], input=b"y",
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.dir,
                             timeout=60)
        self.assertEqual(run.returncode, 0)
        reports = {m.group(1): m.start() for m in re.finditer(
            rb"type 60000000\) :\r\ngame:0:1:2:12:Bad (\d+)\r\n\r\n\r\n", run.stdout)}
        converted = {m.group(1): m.start() for m in re.finditer(
            rb":game:60000000:1:02:FFFFFFFF:Bad (\d+)\r\n", run.stdout)}
        self.assertEqual(len(reports), len(bad))
        self.assertEqual(reports.keys(), converted.keys())
        late = [number for number in reports if reports[number] > converted[number]]
        self.assertEqual(late, [])

    def test_reports_show_at_once_on_a_terminal(self):
        # On a terminal each report is there as soon as its line is read,
        # while the run still waits for the rest of its input.
        os.mkfifo(self.path("feed.dat"))
        master, slave = self.need_terminal()
        tty.setraw(slave)  # the bytes as written, with no CR added
        proc = subprocess.Popen([UPCHEAT, "feed.dat", "out.dat"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=slave)
        os.close(slave)
        with open(self.path("feed.dat"), "wb") as feed:
            for name in [b"One", b"Two"]:
                feed.write(b"game:0:1:2:12:" + name + b"\r\n")
                feed.flush()
                self.read_until(master, comment_report(b"game:0:1:2:12:" + name))
        self.assertEqual(proc.wait(timeout=10), 0)
        os.close(master)

    def packets(self, reader):
        reader.setblocking(False)
        packets = []
        while True:
            try:
                packets.append(reader.recv(1 << 21))
            except BlockingIOError:
                return packets

    def test_answer_takes_one_character(self):
        # The rest of a piped answer is left for whoever reads on.
        self.write(self.path("out.dat"), b"old")
        run = subprocess.run(["sh", "-c", '"$0" in.dat out.dat >/dev/null; cat', UPCHEAT],
                             input=b"y and the rest", capture_output=True, cwd=self.dir,
                             timeout=60)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, b" and the rest")

    def test_progress_shows_at_once_on_a_terminal(self):
        # Standard output decides: on a terminal the progress message is
        # there while the run still waits for its input (a pipe that nothing
        # has been written to); redirected, it waits for the end, also when
        # standard input is a terminal.
        self.need_terminals()
        os.mkfifo(self.path("feed.dat"))
        progress = b"Converting 'feed.dat' into 'out.dat' .... "
        for terminal in ["stdout", "stdin"]:
            with self.subTest(terminal=terminal):
                master, slave = self.need_terminal()
                reader, writer = os.pipe()
                proc = subprocess.Popen(
                    [UPCHEAT, "feed.dat", "out.dat"], cwd=self.dir,
                    stdin=slave if terminal == "stdin" else subprocess.DEVNULL,
                    stdout=slave if terminal == "stdout" else writer,
                    stderr=subprocess.DEVNULL)
                os.close(slave)
                os.close(writer)
                with open(self.path("feed.dat"), "wb") as feed:  # the run has opened it
                    if terminal == "stdout":
                        self.read_until(master, progress)
                    else:
                        time.sleep(0.3)
                        self.assertEqual(select.select([reader], [], [], 0)[0], [])
                    feed.write(CHEATS)
                self.assertEqual(proc.wait(timeout=10), 0)
                if terminal == "stdin":
                    with open(reader, "rb") as shown:
                        self.assertIn(progress, shown.read())
                else:
                    os.close(reader)
                os.close(master)
                os.unlink(self.path("out.dat"))

    def read_until(self, master, wanted):
        """What the terminal shows until `wanted` is among it."""
        shown = b""
        deadline = time.time() + 10
        while wanted not in shown:
            self.assertLess(time.time(), deadline, shown)
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                shown += os.read(master, 4096)
        return shown

    def read_to_the_end(self, master):
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the program has ended
                return shown
            if not chunk:
                return shown
            shown += chunk

    def test_redirected_output_comes_after_error_messages(self):
        # Standard output waits in its buffer until the end of the run, while
        # each error message is written at once: `>log 2>&1` shows them first.
        self.write(self.input, b"game:0:1:2:12:Bad type\r\n")
        with open(self.path("log"), "wb") as log:
            run = subprocess.run([UPCHEAT, "in.dat", "out.dat"], stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=log, cwd=self.dir, timeout=60)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(self.read(self.path("log")),
                         b"ERROR ! Following line is added as comment cheat (type 60000000)"
                         b" :\r\ngame:0:1:2:12:Bad type\r\n\r\n\r\n" +
                         converting("in.dat", "out.dat") + b"\r\nConversion ended !\r\n\r\n")

    def test_question_on_a_terminal(self):
        # The whole typed line is the answer: its first character decides,
        # and the rest is read, so that the shell never runs it; the next
        # line is left for the shell.
        self.need_terminals()
        out = self.path("out.dat")
        script = '"$0" in.dat out.dat; echo "code=$?"; IFS= read -r next; echo "next=[$next]"'
        for answer, code in [(b"y", 0), (b"yes", 0), (b"y touch PWNED", 0), (b"no", 4),
                             (b"", 4)]:
            with self.subTest(answer=answer):
                self.write(out, b"old")
                pid, master = self.fork_on_terminal()
                if pid == 0:
                    os.chdir(self.dir)
                    os.execv("/bin/sh", ["sh", "-c", script, UPCHEAT])
                shown = self.read_until(master, question("out.dat"))
                os.write(master, answer + b"\rnext line\r")
                shown += self.read_to_the_end(master)
                os.waitpid(pid, 0)
                os.close(master)
                self.assertIn(b"code=%d" % code, shown)
                self.assertIn(b"next=[next line]", shown)
                self.assertEqual(self.read(out), CONVERTED if code == 0 else b"old")
        self.assert_files(["in.dat", "out.dat"])

    def start_with_cleanup(self, args, **kwargs):
        proc = subprocess.Popen([UPCHEAT] + args, cwd=self.dir, **kwargs)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        return proc

    def test_question_read_from_a_pipe_before_the_answer(self):
        # A front end that reads the question from a pipe and only then
        # answers: the question is out while the answer is awaited, also
        # from a standard input that is non-blocking. The progress message
        # still waits for the end.
        for non_blocking in [False, True]:
            with self.subTest(non_blocking=non_blocking):
                self.write(self.path("out.dat"), b"old")
                answers, answer = os.pipe()
                os.set_blocking(answers, not non_blocking)
                proc = self.start_with_cleanup(["in.dat", "out.dat"], stdin=answers,
                                               stdout=subprocess.PIPE,
                                               stderr=subprocess.DEVNULL)
                os.close(answers)
                shown = self.read_until(proc.stdout.fileno(), question("out.dat"))
                os.write(answer, b"y")
                os.close(answer)
                shown += proc.stdout.read()
                self.assertEqual(proc.wait(timeout=10), 0)
                self.assertEqual(shown, question("out.dat") + converting("in.dat", "out.dat") +
                                 b"\r\nConversion ended !\r\n\r\n")
                self.assertEqual(self.read(self.path("out.dat")), CONVERTED)

    def test_answer_from_a_raw_terminal(self):
        # In a raw terminal Enter gives CR, which ends the answer as LF does,
        # and Ctrl-C is a byte that refuses; a non-blocking terminal is
        # waited on. The keys come one by one, as typed.
        self.need_terminals()
        for keys, code, non_blocking in [([b"y", b"\r"], 0, False), ([b"yes\r"], 0, False),
                                         ([b"\r"], 4, False), ([b"y", b"\x03"], 4, False),
                                         ([b"y", b"\r"], 0, True)]:
            with self.subTest(keys=keys, non_blocking=non_blocking):
                self.write(self.path("out.dat"), b"old")
                master, slave = self.need_terminal()
                tty.setraw(slave)
                os.set_blocking(slave, not non_blocking)
                proc = self.start_with_cleanup(["in.dat", "out.dat"], stdin=slave,
                                               stdout=slave, stderr=slave)
                os.close(slave)
                self.read_until(master, question("out.dat"))
                for key in keys:
                    time.sleep(0.05)
                    os.write(master, key)
                self.assertEqual(proc.wait(timeout=10), code)
                os.close(master)
                self.assertEqual(self.read(self.path("out.dat")),
                                 CONVERTED if code == 0 else b"old")

    def test_non_blocking_pipes_read_slowly(self):
        # Standard output and standard error left non-blocking by whoever
        # started the run, on small pipes read slowly: every byte arrives.
        bad = b"".join(b"game:0:1:2:12:Bad %d\r\n" % i for i in range(3000))
        self.write(self.input, bad)
        long_in = "./" * 1500 + "in.dat"
        long_out = "./" * 1500 + "out.dat"
        pipes = [os.pipe() for _ in range(2)]
        for reader, writer in pipes:
            fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
            os.set_blocking(writer, False)
        proc = self.start_with_cleanup([long_in, long_out], stdin=subprocess.DEVNULL,
                                       stdout=pipes[0][1], stderr=pipes[1][1])
        for _, writer in pipes:
            os.close(writer)
        got = [b"", b""]

        def read_slowly(which):
            time.sleep(0.2)
            with open(pipes[which][0], "rb", buffering=0) as reader:
                while chunk := reader.read(4096):
                    got[which] += chunk
                    time.sleep(0.001)

        readers = [threading.Thread(target=read_slowly, args=(i,)) for i in range(2)]
        for thread in readers:
            thread.start()
        for thread in readers:
            thread.join(timeout=30)
        self.assertEqual(proc.wait(timeout=10), 0)
        self.assertEqual(got[0], converting(long_in, long_out) +
                         b"\r\nConversion ended !\r\n\r\n")
        self.assertEqual(got[1], b"".join(comment_report(line)
                                          for line in bad.split(b"\r\n")[:-1]))

    def test_input_that_is_standard_input(self):
        # `upcheat /dev/stdin out.dat`: no answer is taken from the input's
        # own bytes, so an existing output is kept; a new one gets them all.
        data = b"y" + CHEATS
        converted = b"y; sample\r\n" + CONVERTED[len(b"; sample\r\n"):]
        self.write(self.path("y.dat"), data)
        for how in ["pipe", "file"]:
            for exists in [True, False]:
                with self.subTest(stdin=how, exists=exists):
                    if exists:
                        self.write(self.path("out.dat"), b"old")
                    with open(self.path("y.dat"), "rb") as f:
                        given = {"stdin": f} if how == "file" else {"input": data}
                        run = subprocess.run([UPCHEAT, "/dev/stdin", "out.dat"],
                                             capture_output=True, cwd=self.dir, timeout=60,
                                             **given)
                    self.assertEqual(run.returncode, 4 if exists else 0, run.stdout)
                    self.assertEqual(self.read(self.path("out.dat")),
                                     b"old" if exists else converted)
                    os.unlink(self.path("out.dat"))


def not_here(options):
    if options.emulator or options.upcheat.endswith(".exe"):
        return "fault tests run on native Linux builds only"
    return None


def start(options):
    global UPCHEAT, CLOSE_FAILS, WORST_MOMENTS
    found = [os.path.join(os.path.dirname(options.upcheat), "lib%s.so" % name)
             for name in ("close_fails", "worst_moments")]
    CLOSE_FAILS, WORST_MOMENTS = [library if os.path.exists(library) else ""
                                  for library in found]
    # A copy in a folder anyone may enter, so that the unprivileged user can
    # run it wherever the build folder is; removed at the exit.
    shelf = tempfile.mkdtemp(prefix="upcheat_bin_")
    atexit.register(shutil.rmtree, shelf)
    os.chmod(shelf, 0o755)
    UPCHEAT = os.path.join(shelf, "upcheat")
    shutil.copy2(options.upcheat, UPCHEAT)
    os.chmod(UPCHEAT, 0o755)


if __name__ == "__main__":
    test_runner.main(FaultTest, not_here, start)
