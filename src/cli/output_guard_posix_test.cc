// Tests of the output's guard under real signals (POSIX). Each case runs
// in a child process of its own (a death test), forked from a test process
// that has guarded no output yet (CTest runs each test in a process of its
// own), so that the signal handlers are those the case sets up. Forked, not
// started afresh: qemu's user mode cannot start a foreign program again.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "cli_test_support.h"
#include "output_guard.h"

namespace upcheat {
namespace {

bool RefuseNothing(const FileId&) { return false; }

// The folder is made once; a child that re-runs the test from its start
// (the "threadsafe" style) finds it through the environment.
class OutputGuardDeathTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("UPCHEAT_DEATH_TEST_OUT") != nullptr) return;  // the child
    folder_ = new ScratchFolder();
    setenv("UPCHEAT_DEATH_TEST_OUT", folder_->Path("out.dat").c_str(), 1);
  }
  static void TearDownTestSuite() { delete folder_; }
  void TearDown() override { std::remove(out_.c_str()); }
  bool OutputExists() const { return std::ifstream(out_).good(); }

  static ScratchFolder* folder_;
  std::string out_ = std::getenv("UPCHEAT_DEATH_TEST_OUT");
};

ScratchFolder* OutputGuardDeathTest::folder_ = nullptr;

// A signal removes the output while it is unfinished, and never once it
// was kept.
TEST_F(OutputGuardDeathTest, SignalRemovesOnlyAnUnkeptOutput) {
  for (bool keep : {false, true}) {
    EXPECT_EXIT(
        {
          OutputGuard guard;
          if (guard.Open(out_, OutputGuard::Mode::kCreate, RefuseNothing) !=
              OutputGuard::Opened::kYes)
            _exit(2);
          guard.file().Write("part", 4);
          if (keep && !guard.Keep()) _exit(3);
          std::raise(SIGTERM);
          _exit(4);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(OutputExists(), keep) << keep;
  }
}

// A signal that the process was started to ignore (as nohup starts it)
// stays ignored: the run goes on and its output stays.
TEST_F(OutputGuardDeathTest, SignalIgnoredAtTheStartStaysIgnored) {
  for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGALRM, SIGRTMIN}) {
    EXPECT_EXIT(
        {
          std::signal(signal_number, SIG_IGN);
          OutputGuard guard;
          if (guard.Open(out_, OutputGuard::Mode::kCreate, RefuseNothing) !=
              OutputGuard::Opened::kYes)
            _exit(2);
          std::raise(signal_number);
          _exit(guard.Keep() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(OutputExists()) << signal_number;
    std::remove(out_.c_str());
  }
}

// Two signals that come together end the run by the first that is taken:
// while its handler removes the output, the other waits.
TEST_F(OutputGuardDeathTest, SignalsThatComeTogetherEndTheRunByTheFirst) {
  EXPECT_EXIT(
      {
        OutputGuard guard;
        if (guard.Open(out_, OutputGuard::Mode::kCreate, RefuseNothing) !=
            OutputGuard::Opened::kYes)
          _exit(2);
        sigset_t both;
        sigset_t before;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        sigprocmask(SIG_BLOCK, &both, &before);
        std::raise(SIGINT);
        std::raise(SIGTERM);
        sigprocmask(SIG_SETMASK, &before, nullptr);  // the lower number first
        _exit(4);
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_FALSE(OutputExists());
}

// A signal that comes while the output is created and taken over waits
// until it is guarded, so the new file does not stay behind.
TEST_F(OutputGuardDeathTest, SignalWhileOpeningWaitsUntilTheOutputIsGuarded) {
  EXPECT_EXIT(
      {
        OutputGuard guard;
        guard.Open(out_, OutputGuard::Mode::kCreate, [](const FileId&) {
          std::raise(SIGTERM);
          return false;
        });
        _exit(4);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(OutputExists());
}

// The file is found again by its folder and its name before anything is
// written, by the name given (a link turned to another file meanwhile is
// no such name) or by the name the system keeps for it. When it has no name
// left at all (here it lives on only as another link), it is never written.
TEST(OutputGuardTest, OutputThatCannotBeFoundAgainIsNeverWritten) {
  ScratchFolder folder;
  folder.Put("old.dat", "keep me");
  folder.Put("other.dat", "");
  std::filesystem::create_hard_link(folder.Path("old.dat"), folder.Path("backup.dat"));
  std::filesystem::create_symlink("old.dat", folder.Path("link.out"));
  OutputGuard guard;
  auto take_names = [&](const FileId&) {
    std::filesystem::remove(folder.Path("link.out"));
    std::filesystem::create_symlink("other.dat", folder.Path("link.out"));
    std::filesystem::remove(folder.Path("old.dat"));
    return false;
  };
  EXPECT_EQ(guard.Open(folder.Path("link.out"), OutputGuard::Mode::kReplace, take_names),
            OutputGuard::Opened::kFailed);
  EXPECT_EQ(folder.Get("backup.dat"), "keep me");
  EXPECT_EQ(folder.Get("other.dat"), "");
}

// A folder on the way renamed between the open of an existing output and
// the hold: the file is held where it now is, and an unfinished output
// goes from there. (A new output is created in a folder already held.)
TEST(OutputGuardTest, FolderRenamedRightAfterTheOpenIsFollowed) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder.Path("games/sf2"));
  folder.Put("games/sf2/out.dat", "old");
  {
    OutputGuard guard;
    auto rename_folder = [&](const FileId&) {
      std::filesystem::rename(folder.Path("games"), folder.Path("tidy"));
      return false;
    };
    EXPECT_EQ(guard.Open(folder.Path("games/sf2/out.dat"), OutputGuard::Mode::kReplace,
                         rename_folder),
              OutputGuard::Opened::kYes);
    EXPECT_TRUE(folder.Has("tidy/sf2/out.dat"));
  }
  EXPECT_FALSE(folder.Has("tidy/sf2/out.dat"));
}

// Hides /proc from this process (a mount namespace of its own), so that
// the name the system keeps for an open file cannot be read.
bool HideProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         umount2("/proc", MNT_DETACH) == 0;
}

bool CanHideProc() {
  pid_t child = fork();
  if (child == 0) _exit(HideProc() ? 0 : 1);
  int status;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The same race without /proc: a new output is found by the folder it was
// created in, held from before it was there, and goes after a failure; an
// existing one that cannot be found again is never written (its old bytes
// stay).
TEST(OutputGuardWithoutProcDeathTest, FolderRenamedRightAfterTheOpenIsFollowed) {
  if (!CanHideProc()) GTEST_SKIP() << "/proc cannot be hidden here (needs root)";
  EXPECT_EXIT(
      {
        if (!HideProc()) _exit(2);
        ScratchFolder folder;
        auto rename_folder = [&](const FileId&) {
          std::filesystem::rename(folder.Path("games"), folder.Path("tidy"));
          return false;
        };
        for (auto mode : {OutputGuard::Mode::kCreate, OutputGuard::Mode::kReplace}) {
          bool create = mode == OutputGuard::Mode::kCreate;
          std::filesystem::create_directories(folder.Path("games/sf2"));
          if (!create) folder.Put("games/sf2/out.dat", "old");
          {
            OutputGuard guard;
            OutputGuard::Opened opened =
                guard.Open(folder.Path("games/sf2/out.dat"), mode, rename_folder);
            if (opened !=
                (create ? OutputGuard::Opened::kYes : OutputGuard::Opened::kFailed))
              _exit(3);
            if (folder.Get("tidy/sf2/out.dat") != (create ? "" : "old")) _exit(4);
          }
          if (folder.Has("tidy/sf2/out.dat") == create) _exit(5);
          std::filesystem::remove_all(folder.Path("tidy"));
        }
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace upcheat
