#pragma once
// What a process does about the signals that end it while it writes files:
// the new files it is writing are removed on the way out, a save past its
// commit point is not cut in two, and a file-size limit fails a write
// instead of ending the program.
#include <signal.h>

#include <string>

// Files that a process is writing and removes again when it ends by SIGINT,
// SIGTERM or SIGHUP (as git's tempfile does); a folder registered is removed
// after every file, once they have left it empty. Registering installs the
// handler, unless the program has one of its own for the signal.
struct TTemporarySlot;
class TTemporaryRegistration {
 public:
  TTemporaryRegistration() = default;
  explicit TTemporaryRegistration(const std::string& path);
  ~TTemporaryRegistration() { Release(); }
  TTemporaryRegistration(const TTemporaryRegistration&) = delete;
  TTemporaryRegistration& operator=(const TTemporaryRegistration&) = delete;
  TTemporaryRegistration(TTemporaryRegistration&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  TTemporaryRegistration& operator=(TTemporaryRegistration&& other) noexcept;
  // The file is no longer removed at a signal (it was renamed into place).
  void Release();

 private:
  TTemporarySlot* slot_ = nullptr;
};

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: from the commit
// point of a save to its end, which a signal must not cut in two.
class TSignalsHeld {
 public:
  TSignalsHeld();
  ~TSignalsHeld();
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Makes a write beyond the file-size limit fail with EFBIG ("File too
// large") instead of ending the program: the programs call it at start.
void IgnoreFileSizeSignal();
