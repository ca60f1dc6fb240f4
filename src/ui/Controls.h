#pragma once
// Small pieces the main window builds its controls from.
#include <functional>

#include <QIcon>
#include <QLineEdit>

// A one-line edit box whose typed characters pass a handler first. The
// handler may change the character or set it to 0 to discard it; keys that
// type no character (arrows, Delete, Home, End) are not shown to it.
class TKeyFilterEdit : public QLineEdit {
 public:
  using TKeyPress = std::function<void(QChar& key)>;

  explicit TKeyFilterEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  void SetKeyPress(TKeyPress handler) { keyPress_ = std::move(handler); }
  // Off: the text is not selected when the box gets the focus by Tab.
  void SetAutoSelect(bool on) { autoSelect_ = on; }
  // The most characters that typing can make the text hold (0: no limit);
  // text set by the program is not cut.
  void SetTypedLimit(int limit) { typedLimit_ = limit; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  TKeyPress keyPress_;
  bool autoSelect_ = true;
  int typedLimit_ = 0;
};

// The 16 x 16 pictures of the Stop and Play buttons: a white square on a red
// disc, a white triangle on a blue disc, on a transparent background.
QIcon StopGlyph();
QIcon PlayGlyph();
