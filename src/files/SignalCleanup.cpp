#include "files/SignalCleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

// The registered paths, in slots that are never freed: a signal handler can
// walk them at any moment, and a slot is reused once its path is released.
struct TTemporarySlot {
  std::atomic<char*> Path{nullptr};
  TTemporarySlot* Next = nullptr;
};

namespace {

std::atomic<TTemporarySlot*> TemporarySlots{nullptr};

// Removes every registered file, then every registered folder that this
// left empty, then ends the process by the signal's default action.
void RemoveTemporariesAndDie(int signal) {
  for (TTemporarySlot* slot = TemporarySlots.load(); slot != nullptr; slot = slot->Next) {
    if (char* path = slot->Path.load()) ::unlink(path);
  }
  for (TTemporarySlot* slot = TemporarySlots.load(); slot != nullptr; slot = slot->Next) {
    if (char* path = slot->Path.load()) ::rmdir(path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallSignalHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler != SIG_DFL) continue;  // ignored, or the program's own
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

TTemporaryRegistration::TTemporaryRegistration(const std::string& path) {
  InstallSignalHandlers();
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  for (TTemporarySlot* slot = TemporarySlots.load(); slot != nullptr; slot = slot->Next) {
    char* expected = nullptr;
    if (slot->Path.compare_exchange_strong(expected, copy)) {
      slot_ = slot;
      return;
    }
  }
  slot_ = new TTemporarySlot;
  slot_->Path.store(copy);
  slot_->Next = TemporarySlots.load();
  while (!TemporarySlots.compare_exchange_weak(slot_->Next, slot_)) {
  }
}

TTemporaryRegistration& TTemporaryRegistration::operator=(TTemporaryRegistration&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void TTemporaryRegistration::Release() {
  if (slot_ == nullptr) return;
  std::free(slot_->Path.exchange(nullptr));
  slot_ = nullptr;
}

TSignalsHeld::TSignalsHeld() {
  sigset_t held;
  ::sigemptyset(&held);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &old_);
}

TSignalsHeld::~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
