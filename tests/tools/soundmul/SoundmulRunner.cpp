#include "SoundmulRunner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace {

// Everything the child writes to the terminal, until it closes its side.
std::string DrainTerminal(int master, const TRunOptions& options) {
  std::string text;
  bool awaited = options.AwaitedText.empty();
  char buffer[4096];
  for (;;) {
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the child's side is closed
    text.append(buffer, static_cast<size_t>(got));
    if (!awaited && text.find(options.AwaitedText) != std::string::npos) {
      awaited = true;
      options.OnAwaitedText();
    }
  }
  return text;
}

[[noreturn]] void ExecSoundmul(const std::vector<std::string>& arguments, const std::string& outPath,
                               const std::string& errPath, int terminal, const TRunOptions& options) {
  std::vector<std::string> words{SOUNDMUL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = terminal >= 0 ? terminal : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (options.FileSizeLimit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: the write fails instead
    rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

TRunResult RunSoundmul(const std::vector<std::string>& arguments, const TRunOptions& options) {
  TempDir outputs;
  const std::string outPath = outputs / "stdout";
  const std::string errPath = outputs / "stderr";
  int master = -1;
  int terminal = -1;
  if (options.ErrorToTerminal && openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
    return {-1, "", "no pseudo-terminal"};
  }

  TRunResult result;
  pid_t pid = fork();
  if (pid == 0) ExecSoundmul(arguments, outPath, errPath, terminal, options);
  if (terminal >= 0) {
    close(terminal);
    result.Err = DrainTerminal(master, options);
    close(master);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.PeakMemoryKiB = usage.ru_maxrss;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Bytes out = ReadFile(outPath);
  result.Out.assign(out.begin(), out.end());
  if (terminal < 0) {
    Bytes err = ReadFile(errPath);
    result.Err.assign(err.begin(), err.end());
  }
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
