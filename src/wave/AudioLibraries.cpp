#include "wave/AudioLibraries.h"

#include <dlfcn.h>

#include <string>

#include "files/ArchiveError.h"
#include "files/FileCalls.h"

namespace {

// The libraries by their sonames, the ones the -dev packages link against.
constexpr const char* SndfileLibrary = "libsndfile.so.1";
constexpr const char* SoxrLibrary = "libsoxr.so.0";

// "Cannot load libsoxr.so.0. REASON": a library, or a function of one, that
// the system cannot give.
[[noreturn]] void ThrowCannotLoad(const char* what) {
  const char* reason = FileCalls.Dlerror();
  throw EArchiveError("Cannot load " + std::string(what) + (reason != nullptr ? ". " + std::string(reason) : ""));
}

void* OpenLibrary(const char* name) {
  void* library = FileCalls.Dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) ThrowCannotLoad(name);
  return library;
}

template <typename TFunction>
void Bind(void* library, const char* name, TFunction& function) {
  function = reinterpret_cast<TFunction>(FileCalls.Dlsym(library, name));
  if (function == nullptr) ThrowCannotLoad(name);
}

TAudioLibraries LoadAudioLibraries() {
  void* sndfile = OpenLibrary(SndfileLibrary);
  void* soxr = OpenLibrary(SoxrLibrary);
  TAudioLibraries calls{};
  Bind(sndfile, "sf_open_virtual", calls.sf_open_virtual);
  Bind(sndfile, "sf_close", calls.sf_close);
  Bind(sndfile, "sf_error", calls.sf_error);
  Bind(sndfile, "sf_strerror", calls.sf_strerror);
  Bind(sndfile, "sf_readf_float", calls.sf_readf_float);
  Bind(sndfile, "sf_command", calls.sf_command);
  Bind(soxr, "soxr_io_spec", calls.soxr_io_spec);
  Bind(soxr, "soxr_quality_spec", calls.soxr_quality_spec);
  Bind(soxr, "soxr_create", calls.soxr_create);
  Bind(soxr, "soxr_process", calls.soxr_process);
  Bind(soxr, "soxr_delete", calls.soxr_delete);
  return calls;
}

}  // namespace

const TAudioLibraries& AudioLibraries() {
  // A failed load leaves this unset, and the next call tries again.
  static const TAudioLibraries libraries = LoadAudioLibraries();
  return libraries;
}
