#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include "files/SignalCleanup.h"
#include "support/TestSupport.h"

namespace {

// A process ended by SIGTERM removes the files it registered, then the
// folders it registered once they are empty; a folder that still holds a
// file it did not register stays, with that file.
TEST(SignalCleanup, ASignalRemovesTheRegisteredFilesThenTheirEmptyFolders) {
  TempDir dir;
  const std::string own = dir / "own", shared = dir / "shared";
  const std::string ownFile = own + "/0001-bell.wav", sharedFile = shared + "/mine.wav",
                    othersFile = shared + "/theirs.wav";
  pid_t child = fork();
  if (child == 0) {
    ::mkdir(own.c_str(), 0700);
    ::mkdir(shared.c_str(), 0700);
    TTemporaryRegistration folder(own), file(ownFile), otherFolder(shared), otherFile(sharedFile);
    WriteFile(ownFile, Pattern(10));
    WriteFile(sharedFile, Pattern(10));
    WriteFile(othersFile, Pattern(10));
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_FALSE(std::filesystem::exists(sharedFile));
  EXPECT_TRUE(std::filesystem::exists(othersFile));
}

}  // namespace
