#pragma once
// What the window tests share: scripted dialogs, a recording sound output,
// a small archive on disk and ways to drive the window's controls.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "support/TestSupport.h"
#include "ui/Dialogs.h"
#include "ui/SlotListModel.h"
#include "ui/main.h"
#include "wave/WaveImage.h"

// Answers the window's dialogs from a script and records what it was asked.
class TScriptedDialogs : public IDialogs {
 public:
  struct TFileRequest {
    QString Filter;
    QString ProposedName;
    QString DefaultExtension;
    bool Save = false;
    QString Folder;  // where the dialog opens; empty: the toolkit's choice
  };

  // Each answer is a path, an empty text (confirmed with no name) or
  // std::nullopt (cancelled). A dialog with no answer left is cancelled.
  std::deque<std::optional<QString>> Answers;
  std::vector<TFileRequest> Requests;
  QStringList Messages;
  QStringList Errors;

  void MessageBox(const QString& text) override { Messages << text; }
  void ErrorBox(const QString& text) override { Errors << text; }

 protected:
  std::optional<QString> ShowOpenFile(const QString& filter, bool fileMustExist, const QString& folder) override {
    QTest::qVerify(fileMustExist, "fileMustExist", "open dialogs require an existing file", __FILE__, __LINE__);
    Requests.push_back({filter, {}, {}, false, folder});
    return Next();
  }
  std::optional<QString> ShowSaveFile(const QString& filter, const QString& proposedName,
                                      const QString& defaultExtension, const QString& folder) override {
    Requests.push_back({filter, proposedName, defaultExtension, true, folder});
    return Next();
  }

 private:
  std::optional<QString> Next() {
    if (Answers.empty()) return std::nullopt;
    const bool confirmed = Answers.front().has_value();
    const QString path = Answers.front().value_or(QString());
    Answers.pop_front();
    if (!confirmed) return std::nullopt;
    return path;
  }
};

// Records every call, with a copy of each image played.
class TRecordingOutput : public ISoundOutput {
 public:
  QStringList Calls;
  std::vector<Bytes> Played;

  void StopSound() override { Calls << QStringLiteral("stop"); }
  void PlayWaveImage(const TByteImage& image) override {
    Calls << QStringLiteral("play");
    Played.push_back(BytesOf(image));
  }
};

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// A small archive on disk. Named slots: 1 "bird_song" (500 sample bytes),
// 10 "Door/Creak" (44100), 12 "Sound of rain" (22050), 30 sharing slot 1's
// record, 40 "broken" (its record runs past the end of the data file).
// Slot 21 is (-1, 0, 0), slot 22 is (0, 0, 0); every other slot is deleted.
struct TFixtureArchive {
  TempDir Dir;
  std::string IndexPath = Dir / "soundidx.mul";
  std::string DataPath = Dir / "sound.mul";
  Bytes Index;
  Bytes Data;

  static inline const std::vector<std::pair<int, std::string>> Names = {
      {1, "bird_song"}, {10, "Door/Creak"}, {12, "Sound of rain"}, {30, "bird_song"}, {40, "broken"}};

  TFixtureArchive() {
    std::vector<std::pair<int, TIndexEntry>> entries;
    auto addRecord = [&](int id, const std::string& name, size_t samples, int32_t claimedLength = 0) {
      const auto offset = static_cast<int32_t>(Data.size());
      Data = Concat({Data, NameField(name), Pattern(samples, static_cast<uint8_t>(id))});
      const auto length = static_cast<int32_t>(SoundNameSize + samples);
      entries.push_back({id, {offset, claimedLength ? claimedLength : length, 0}});
    };
    addRecord(1, "bird_song", 500);
    addRecord(10, "Door/Creak", 44100);
    addRecord(12, "Sound of rain", 22050);
    entries.push_back({30, entries[0].second});
    entries.push_back({21, {-1, 0, 0}});
    entries.push_back({22, {0, 0, 0}});
    addRecord(40, "broken", 10, 1000);
    Index = IndexBytes(entries);
    WriteFile(IndexPath, Index);
    WriteFile(DataPath, Data);
  }

  // The wave image an export of a slot writes: the canonical 44-byte header
  // (as the tests' RiffBuilder writes it) and the samples. Every named slot
  // has an even number of sample bytes, so no pad byte follows.
  Bytes WaveOf(int id) const {
    const TIndexEntry entry = TIndexEntry::FromBytes(&Index[static_cast<size_t>(id) * IndexEntrySize]);
    return RiffBuilder()
        .Fmt()
        .Chunk("data", Slice(Data, static_cast<size_t>(entry.Offset) + SoundNameSize,
                             static_cast<size_t>(entry.Length - SoundNameSize)))
        .Build();
  }
};

// The window with its scripted dialogs and recording output, shown offscreen.
struct TWindowRig {
  TScriptedDialogs Dialogs;
  TRecordingOutput Sound;
  TForm1 Form{Dialogs, Sound};

  TWindowRig() {
    Form.show();
    if (!QTest::qWaitForWindowExposed(&Form)) qWarning("the window was not exposed");
  }

  QStringList LogLines() const { return Form.memo->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
  int LogSize() const { return static_cast<int>(LogLines().size()); }
  // The log lines written since the first `line` lines.
  QStringList LogSince(int line) const { return LogLines().mid(line); }

  void Load(const TFixtureArchive& archive) { Load(archive.IndexPath, archive.DataPath); }
  void Load(const std::string& indexPath, const std::string& dataPath) {
    Dialogs.Answers = {Q(indexPath), Q(dataPath)};
    QTest::mouseClick(Form.btnLoad, Qt::LeftButton);
  }

  int RowOf(int id) const {
    const TSlotListModel& list = Form.SlotList();
    for (int row = 0; row < list.rowCount(); ++row) {
      if (list.Row(row).Id == id) return row;
    }
    return -1;
  }
  QString NameOnRow(int id) const { return Form.SlotList().Row(RowOf(id)).Name; }

  // Clicks the row of the sound ID, as the user would.
  void ClickRow(int id) {
    const QModelIndex index = Form.SlotList().index(RowOf(id), 1);
    Form.ListView->scrollTo(index);
    QTest::mouseClick(Form.ListView->viewport(), Qt::LeftButton, {}, Form.ListView->visualRect(index).center());
  }

  // Gives the list the focus and presses a key, as for the popup menu's shortcuts.
  void PressInList(int key, Qt::KeyboardModifiers modifiers = {}) {
    Form.ListView->setFocus();
    QTest::keyClick(Form.ListView, static_cast<Qt::Key>(key), modifiers);
  }

  Bytes IndexImage() { return BytesOf(Form.Archive.IndexImage); }
  Bytes DataImage() { return BytesOf(Form.Archive.DataImage); }
};

// Runs a Qt Test class offscreen unless another platform is asked for.
#define PELORVANE_WINDOW_TEST_MAIN(TestClass)                                            \
  int main(int argc, char** argv) {                                                      \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication application(argc, argv);                                                \
    QApplication::setApplicationName(QStringLiteral("Pelorvane Sound Editor"));          \
    TestClass test;                                                                      \
    return QTest::qExec(&test, argc, argv);                                              \
  }
