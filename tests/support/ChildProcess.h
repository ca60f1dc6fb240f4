#pragma once
// The one child-process harness of the tests: a step of the test's own code
// run in a forked child, or a program run with its output captured; both
// optionally under a file-size limit, so that a write past it fails with
// EFBIG instead of killing the process.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/ArchiveError.h"

// Sets the file-size limit of this process, with SIGXFSZ ignored so that a
// write beyond it fails with EFBIG instead of killing the process. Both carry
// over into programs started with exec.
inline void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads each descriptor into its text until all of them end (a terminal
// ends with EIO once the other side is closed), and closes them; `onRead`
// runs after each piece of text that arrives.
inline void ReadAllOf(std::vector<std::pair<int, std::string*>> streams,
                      const std::function<void()>& onRead = {}) {
  while (!streams.empty()) {
    std::vector<pollfd> polls;
    for (const auto& stream : streams) polls.push_back({stream.first, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) return;
    for (size_t i = polls.size(); i-- > 0;) {
      if (polls[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(streams[i].first, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(streams[i].first);
        streams.erase(streams.begin() + static_cast<long>(i));
      } else {
        streams[i].second->append(buffer, static_cast<size_t>(got));
        if (onRead) onRead();
      }
    }
  }
}

struct TChildOutcome {
  int ExitCode = -1;    // -1 when the child did not exit by itself
  std::string Output;   // what the child wrote to the pipe it was given
};

// Runs `step` in a child process under a file-size limit. The step writes its
// report to the descriptor it is given and returns the child's exit code.
inline TChildOutcome RunLimited(rlim_t fileSizeLimit, const std::function<int(int)>& step) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    LimitFileSize(fileSizeLimit);
    int code = step(pipeFds[1]);
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  TChildOutcome outcome;
  ReadAllOf({{pipeFds[0], &outcome.Output}});
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.ExitCode = WEXITSTATUS(status);
  return outcome;
}

// Runs `work` in a child process whose files cannot grow past `limit` bytes.
// Returns the child's exit code: 0 when `work` returned, 1 when it threw
// EArchiveError, 2 otherwise.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<void()>& work) {
  return RunLimited(limit, [&](int) {
    try {
      work();
      return 0;
    } catch (const EArchiveError&) {
      return 1;
    } catch (...) {
      return 2;
    }
  }).ExitCode;
}

struct TRunResult {
  int ExitCode = -1;  // 128 + the signal when a signal ended it
  std::string Out;
  std::string Err;
  long PeakMemoryKiB = 0;  // the child's largest resident set
};

struct TRunOptions {
  bool ErrorToTerminal = false;  // standard error on a pseudo-terminal
  bool ErrorIntoOutput = false;  // standard error goes to Out, in order with the output
  rlim_t FileSizeLimit = RLIM_INFINITY;  // writes past it fail with EFBIG
  // Run once, while the program still runs, as soon as its standard error
  // (or terminal) holds the text.
  std::string AwaitedText = {};
  std::function<void()> OnAwaitedText = {};
};

// Runs a program (words[0], a path) with its output captured through pipes,
// which no file-size limit cuts. A program that runs a minute is stopped by
// SIGALRM, so a hang shows as a child that did not exit by itself.
inline TRunResult RunProgram(std::vector<std::string> words, const TRunOptions& options = {}) {
  int out[2], err[2];
  int master = -1, terminal = -1;
  if (options.ErrorToTerminal && ::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
    return {-1, "", "no pseudo-terminal"};
  }
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {-1, "", "no pipe"};
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(terminal >= 0 ? terminal : options.ErrorIntoOutput ? out[1] : err[1], STDERR_FILENO);
    if (options.FileSizeLimit != RLIM_INFINITY) LimitFileSize(options.FileSizeLimit);
    ::alarm(60);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  TRunResult result;
  std::vector<std::pair<int, std::string*>> streams{{out[0], &result.Out}, {err[0], &result.Err}};
  if (terminal >= 0) {
    ::close(terminal);
    streams.push_back({master, &result.Err});
  }
  bool awaited = options.AwaitedText.empty();
  ReadAllOf(streams, [&] {
    if (awaited || result.Err.find(options.AwaitedText) == std::string::npos) return;
    awaited = true;
    options.OnAwaitedText();
  });
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.PeakMemoryKiB = usage.ru_maxrss;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A program run under a file-size limit, its standard output and error
// together in the order written.
inline TChildOutcome RunProgramLimited(rlim_t fileSizeLimit, std::vector<std::string> words) {
  TRunResult run = RunProgram(std::move(words), {.ErrorIntoOutput = true, .FileSizeLimit = fileSizeLimit});
  return {run.ExitCode, run.Out};
}
