#pragma once
// A progress bar on standard error, drawn only when it is a terminal, so
// that scripts and logs get clean output.
#include <string>

class TProgress {
 public:
  TProgress(std::string label, int total);
  ~TProgress();  // ends the bar's line
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void Update(int done);
  // Writes a line to standard error without tearing the bar.
  void Note(const std::string& line);

 private:
  void Draw();
  void Erase();

  std::string label_;
  int total_;
  int done_ = 0;
  int drawnPercent_ = -1;
  bool shown_;
};
