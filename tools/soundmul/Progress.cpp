/*
 * Draws a one-line bar that rewrites itself in place after a carriage return, and is wiped and
 * redrawn around each note.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace {
constexpr int BarWidth = 40;
}

// A total of 0 or less becomes 1, since Update and Draw divide by it.
TProgress::TProgress(std::string label, int total)
    : label_(std::move(label)), total_(total > 0 ? total : 1), shown_(isatty(STDERR_FILENO) == 1) {
  Draw();
}

TProgress::~TProgress() {
  if (shown_ && drawnPercent_ >= 0) std::fputc('\n', stderr);
}

void TProgress::Update(int done) {
  done_ = done;
  // Redrawn only when the figure changes, so a fast loop does not flood the terminal.
  if (done_ * 100 / total_ != drawnPercent_) Draw();
}

void TProgress::Note(const std::string& line) {
  Erase();
  std::fprintf(stderr, "%s\n", line.c_str());
  Draw();
}

void TProgress::Draw() {
  if (!shown_) return;
  drawnPercent_ = done_ * 100 / total_;
  // With 1024 of 4096 done, 10 of the 40 cells are filled, beside 25 %.
  int filled = done_ * BarWidth / total_;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(BarWidth, ' ');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), drawnPercent_);
  std::fflush(stderr);
}

void TProgress::Erase() {
  if (shown_ && drawnPercent_ >= 0) std::fprintf(stderr, "\r\033[K");
}
