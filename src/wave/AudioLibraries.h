#pragma once
// libsndfile and libsoxr, opened when a conversion first needs them. Linked
// into the programs, they and the codec libraries behind them would be
// loaded at every start, which takes longer than a report like soundmul's
// `list` takes on its own; so only a conversion pays for them.
#include <sndfile.h>
#include <soxr.h>

// The calls the conversion makes, each named as in its library.
struct TAudioLibraries {
  decltype(&::sf_open_virtual) sf_open_virtual;
  decltype(&::sf_close) sf_close;
  decltype(&::sf_error) sf_error;
  decltype(&::sf_strerror) sf_strerror;
  decltype(&::sf_readf_float) sf_readf_float;
  decltype(&::sf_command) sf_command;
  decltype(&::soxr_io_spec) soxr_io_spec;
  decltype(&::soxr_quality_spec) soxr_quality_spec;
  decltype(&::soxr_create) soxr_create;
  decltype(&::soxr_process) soxr_process;
  decltype(&::soxr_delete) soxr_delete;
};

// Opens both libraries on the first call, and keeps them open; fails with
// "Cannot load ..." when one is missing.
const TAudioLibraries& AudioLibraries();
