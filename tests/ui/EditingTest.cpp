// The editing commands, Save and Search of the main window, driven through
// the window's own controls, and one whole session from Load to reload.
//
// Map of this file, in its order:
//   the name box       nameBoxKeyFilter, keysWithModifiers, nameBoxOtherWaysIn
//   Change, Delete     change, deleteMarksTheSlot, changeOfAShortRecord
//   Import WAV         import, importCancelledOrUnreadable
//   Save               saveWritesBothFiles, saveOverTheLoadedFiles,
//                      saveToOneFileForBothIsRefused, saveDialogs,
//                      dialogsOpenWhereTheLastFileWasChosen,
//                      saveAfterExportKeepsTheWaveExtension,
//                      saveThatCannotReplaceAFileLeavesTheOldFiles
//   after a search     commandsAfterANameSearchActOnTheFoundSlot
//   Search             nameSearch, idSearch, idSearchFollowsTheListAndSelection,
//                      idSearchScrollsOnlyRowsOutOfView, idSearchOverflow
//   a whole session    wholeSession
//   undo and redo      undoAndRedoOfEachEdit,
//                      everyEditUndoneThenSaveWritesTheLoadedFiles,
//                      aNewEditAfterAnUndoDropsTheRedo, theNameBoxKeepsItsOwnUndo
//   unsaved edits      unsavedEditsAskBeforeLoadOrClose, noUnsavedEditsAskNothing,
//                      theTitleMarksUnsavedEdits
// Drops and drags are in DragAndDropTest.cpp; the real program on a real
// display in RealDisplayTest.cpp.
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QLabel>

#include <filesystem>

#include "UiTestSupport.h"
#include "archive/ArchiveSave.h"
#include "archive/ArchivePair.h"
#include "ui/Controls.h"

namespace {

// Types each character of the text as its own key press.
void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
  }
}

// Empties an edit box with the keyboard.
void EraseText(QLineEdit* edit) {
  edit->setFocus();
  edit->end(false);
  while (!edit->text().isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
}

// Makes an edit of the slot as the user would: "Change" (to "renamed"),
// "Delete", "Import WAV" (of 300 sample bytes) or "Drop" (of two stereo
// files at 44.1 kHz onto the row: the slot and the next).
void MakeEdit(TEditRig& rig, const QString& edit, int id) {
  rig.ClickRow(id == 0 ? 1 : 0);  // so that the slot's row is selected anew
  rig.ClickRow(id);
  if (edit == u"Change") {
    EraseText(rig.Form.Edit);
    TypeText(rig.Form.Edit, QStringLiteral("renamed"));
    QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
  } else if (edit == u"Delete") {
    rig.PressInList(Qt::Key_Delete);
  } else if (edit == u"Drop") {
    const std::string first = rig.Fixture.Dir / "a.wav", second = rig.Fixture.Dir / "b.wav";
    WriteFile(first, WaveFile(Pattern(800, 1), 1, 2, 44100));
    WriteFile(second, WaveFile(Pattern(400, 2), 1, 2, 44100));
    const int before = rig.LogSize();
    rig.Dialogs.ConfirmAnswers = {true};  // Replace, should the slots hold sounds
    QVERIFY(rig.DropFiles(id, {second, first}).Dropped);
    QTRY_COMPARE(rig.LogSize(), before + 2);
    rig.Dialogs.ConfirmAnswers.clear();
  } else {
    const std::string path = rig.Fixture.Dir / "new.wav";
    WriteFile(path, WaveFile(Pattern(300, static_cast<uint8_t>(id))));
    rig.Dialogs.Answers = {Q(path)};
    rig.PressInList(Qt::Key_Insert);
  }
}

void Undo(TEditRig& rig) { rig.PressInList(Qt::Key_Z, Qt::ControlModifier); }
void Redo(TEditRig& rig) { rig.PressInList(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

}  // namespace

class EditingTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QLocale::setDefault(QLocale::c()); }

  void nameBoxKeyFilter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("allowed") << "Ab9-._z" << "Ab9-._z";
    QTest::newRow("blank, punctuation, accents, symbols")
        << QString::fromUtf8("a b,c!d\u00e9e\u20acf/g") << "abcdefg";
    QTest::newRow("at most 39 characters") << QString(45, u'x') << QString(39, u'x');
  }
  void nameBoxKeyFilter() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    TEditRig rig(1);
    EraseText(rig.Form.Edit);
    TypeText(rig.Form.Edit, typed);
    QCOMPARE(rig.Form.Edit->text(), expected);
  }

  // Whatever modifiers are held, a key's character passes the filter and the
  // limit; only exactly Ctrl or Ctrl+Shift make a shortcut, which types nothing.
  void keysWithModifiers_data() {
    QTest::addColumn<bool>("searchId");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("full");  // the name box already holds 39 characters
    QTest::addColumn<QString>("added");
    const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("Ctrl+Alt comma") << false << ctrlAlt << "," << false << "";
    QTest::newRow("Ctrl+Alt+Shift 1") << false << int(ctrlAlt | Qt::ShiftModifier) << "!" << false << "";
    QTest::newRow("Meta space") << false << int(Qt::MetaModifier) << " " << false << "";
    QTest::newRow("Meta+Shift a") << false << int(Qt::MetaModifier | Qt::ShiftModifier) << "A" << false << "A";
    QTest::newRow("Ctrl+Alt 7") << false << ctrlAlt << "7" << false << "7";
    QTest::newRow("Ctrl+Alt 7, box full") << false << ctrlAlt << "7" << true << "";
    QTest::newRow("Meta x, box full") << false << int(Qt::MetaModifier) << "x" << true << "";
    QTest::newRow("keypad with Ctrl") << false << int(Qt::ControlModifier | Qt::KeypadModifier) << "7" << true << "";
    QTest::newRow("Ctrl: a shortcut") << false << int(Qt::ControlModifier) << "7" << false << "";
    // The line edit would insert a formatting character even with Ctrl+Shift.
    QTest::newRow("Ctrl+Shift joiner") << false << int(Qt::ControlModifier | Qt::ShiftModifier) << "\u200c" << false
                                       << "";
    QTest::newRow("Search ID, Ctrl+Alt X") << true << ctrlAlt << "X" << false << "";
    QTest::newRow("Search ID, Meta f") << true << int(Qt::MetaModifier) << "f" << false << "f";
  }
  void keysWithModifiers() {
    QFETCH(bool, searchId);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, full);
    QFETCH(QString, added);
    TEditRig rig(1);
    TKeyFilterEdit* edit = searchId ? rig.Form.searchID : rig.Form.Edit;
    const QString before = full ? QString(39, u'n') : QStringLiteral("ab");
    edit->setText(before);
    edit->setFocus();
    edit->end(false);
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, text, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit->text(), before + added);
  }

  // Text that comes in other than by typing passes the same filter and the
  // 39-character limit. The box holds "ab" with the cursor between the two.
  void nameBoxOtherWaysIn_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("expected");
    const QString mixed = QString::fromUtf8("x y,z!\u00e9\u20ac\U0001F600\t\r\n.9");
    for (const char* way : {"key paste", "menu paste", "drop", "input method", "one key"}) {
      QTest::addRow("%s, filtered", way) << way << mixed << "axyz.9b";
      QTest::addRow("%s, cut at 39", way) << way << QString(45, u'x') << "a" + QString(37, u'x') + "b";
    }
    QTest::newRow("typed surrogate pair") << "one key" << QString::fromUtf8("\U0001F600") << "ab";
  }
  void nameBoxOtherWaysIn() {
    QFETCH(QString, way);
    QFETCH(QString, entered);
    QFETCH(QString, expected);
    TEditRig rig(1);
    TKeyFilterEdit* edit = rig.Form.Edit;
    edit->setText(QStringLiteral("ab"));
    edit->setFocus();
    edit->setCursorPosition(1);
    QGuiApplication::clipboard()->setText(entered);
    if (way == "key paste") {
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else if (way == "menu paste") {
      QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, edit->rect().center(), edit->mapToGlobal(QPoint()));
      QApplication::sendEvent(edit, &menuEvent);
      QMenu* menu = nullptr;
      QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
      for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("&Paste"))) action->trigger();
      }
      menu->close();
    } else if (way == "drop") {
      QMimeData data;
      data.setText(entered);
      QPoint at(0, edit->height() / 2);  // between "a" and "b"
      while (edit->cursorPositionAt(at) < 1) at.rx()++;
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(edit, &enter);
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(edit, &drop);
    } else if (way == "input method") {
      QInputMethodEvent commit;
      commit.setCommitString(entered);
      QApplication::sendEvent(edit, &commit);
    } else {
      QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, entered, Qt::NoModifier);
    }
    QCOMPARE(edit->text(), expected);
  }

  // X11 hands Delete over with the text "\x7f" and Ctrl+letter with control
  // characters; they edit and reach the clipboard all the same.
  void editingKeysWithTheirX11Texts() {
    TEditRig rig(1);
    TKeyFilterEdit* edit = rig.Form.Edit;
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier);
    QCOMPARE(edit->text(), QStringLiteral("ird_song"));
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::ShiftModifier);  // cut
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
    QCOMPARE(edit->selectedText(), QStringLiteral("ird_song"));
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ird_song"));
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_X, QStringLiteral("\x18"), Qt::ControlModifier);
    QCOMPARE(edit->text(), QString());
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("ird_song"));

    TKeyFilterEdit* id = rig.Form.searchID;
    id->setFocus();
    id->setText(QStringLiteral("123"));
    id->setCursorPosition(0);
    QTest::sendKeyEvent(QTest::Press, id, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier);
    QCOMPARE(id->text(), QStringLiteral("23"));
  }

  void change_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Enter renames") << 10 << "New.name" << true << "New.name" << "New.name";
    QTest::newRow("button renames") << 12 << "rain-2" << false << "rain-2" << "rain-2";
    QTest::newRow("empty name stored as a blank") << 1 << "" << true << "" << " ";
    QTest::newRow("no sound row keeps its name") << 22 << QString() << false << "No sound" << "No sound";
  }
  void change() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, row);
    QFETCH(QString, stored);
    TEditRig rig(id, true);
    const int log = rig.LogSize();
    const QStringList calls = rig.Sound.Calls;
    const Bytes index = rig.IndexImage();
    if (rig.Form.Edit->isEnabled()) {
      EraseText(rig.Form.Edit);
      TypeText(rig.Form.Edit, typed);
    }
    if (byEnter) {
      QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
    } else {
      QTest::mouseClick(rig.Form.btnName, Qt::LeftButton);
    }
    QCOMPARE(rig.Form.Edit->text(), row);  // Enter never reaches the box
    QCOMPARE(rig.NameOnRow(id), row);
    QCOMPARE(QString::fromStdU16String(rig.Form.Archive.SlotName(id)), stored);
    QVERIFY(rig.IndexImage() == index);
    QCOMPARE(rig.LogSince(log), QStringList());
    QCOMPARE(rig.Sound.Calls, calls);  // Change does not stop the sound
    if (id == 22) QVERIFY(rig.DataImage() == rig.Fixture.Data);
  }

  void deleteMarksTheSlot() {
    TEditRig rig(1, true);
    const int log = rig.LogSize();
    QVERIFY(!rig.IsRed(1));
    rig.PressInList(Qt::Key_Delete);
    QCOMPARE(rig.Sound.Calls, QStringList({"stop", "play", "stop"}));
    QCOMPARE(rig.NameOnRow(1), QStringLiteral("No sound"));
    QVERIFY(rig.IsRed(1));
    QVERIFY(rig.Form.Archive.ReadEntry(1) == DeletedEntry);
    QCOMPARE(rig.NameOnRow(30), QStringLiteral("bird_song"));  // the shared record stays
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("bird_song"));
    QVERIFY(rig.Form.btnPlay->isEnabled());
    QCOMPARE(rig.LogSince(log), QStringList());

    // Change right after Delete gives the row its name back; the slot stays deleted.
    QTest::mouseClick(rig.Form.btnName, Qt::LeftButton);
    QCOMPARE(rig.NameOnRow(1), QStringLiteral("bird_song"));
    QVERIFY(rig.IsRed(1));
  }

  void import_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Bytes>("file");
    QTest::addColumn<Bytes>("samples");  // empty: the import is refused
    QTest::addColumn<QStringList>("log");
    const Bytes samples = Pattern(1000, 7);
    QTest::newRow("accepted") << "new_sound.wav" << RiffBuilder().Fmt().Chunk("data", samples).Build() << samples
                              << QStringList{"Importing sound ...", "Done", "20 -> Offset: 66820 Lenght: 1040"};
    QTest::newRow("LIST chunk before the samples")
        << "tagged.wav"
        << RiffBuilder().Fmt().Chunk("LIST", Pattern(33)).Chunk("data", samples).Build() << samples
        << QStringList{"Importing sound ...", "Done", "20 -> Offset: 66820 Lenght: 1040"};
    QTest::newRow("name longer than 40 characters")
        << QString(45, u'n') + ".wav" << RiffBuilder().Fmt().Chunk("data", samples).Build() << samples
        << QStringList{"Importing sound ...", "Done", "20 -> Offset: 66820 Lenght: 1040"};
    QTest::newRow("not a wave") << "text.wav" << Bytes(100, 'a') << Bytes()
                                << QStringList{"Importing sound ...", "Wrong WAV file !!!"};
    QTest::newRow("not PCM") << "float.wav" << RiffBuilder().Fmt(3, 1, 22050, 32).Chunk("data", samples).Build()
                             << Bytes() << QStringList{"Importing sound ...", "Wrong file format !!! Must be PCM"};
    // Import WAV takes the plain PCM header alone, even over samples that are
    // 16-bit mono at 22050 Hz.
    QTest::newRow("extensible header") << "extensible.wav" << ExtensiblePcmWaveFile(samples) << Bytes()
                                       << QStringList{"Importing sound ...", "Wrong file format !!! Must be PCM"};
    QTest::newRow("stereo") << "stereo.wav" << RiffBuilder().Fmt(1, 2).Chunk("data", samples).Build() << Bytes()
                            << QStringList{"Importing sound ...",
                                           "Wrong parameters !!! Sound must be PCM Mono, 22050 khz, 16bit"};
    QTest::newRow("data chunk overruns the file")
        << "short.wav" << RiffBuilder().Fmt().Chunk("data", samples, 5000).Build() << Bytes()
        << QStringList{"Importing sound ...", "Importing error"};
  }
  void import() {
    QFETCH(QString, fileName);
    QFETCH(Bytes, file);
    QFETCH(Bytes, samples);
    QFETCH(QStringList, log);
    TEditRig rig(20, true);  // a deleted slot, drawn red
    const Bytes index = rig.IndexImage(), data = rig.DataImage();
    const int before = rig.LogSize();
    const std::string path = rig.Fixture.Dir / fileName.toStdString();
    WriteFile(path, file);

    rig.Dialogs.Answers = {Q(path)};
    rig.PressInList(Qt::Key_Insert);
    QCOMPARE(rig.Dialogs.Requests.back().Filter, QStringLiteral("WAVE Audio File|*.wav"));
    QCOMPARE(rig.LogSince(before), log);
    QVERIFY(rig.Dialogs.Errors.isEmpty());
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("No sound"));  // untouched until selected again
    if (samples.empty()) {
      QVERIFY(rig.IndexImage() == index);
      QVERIFY(rig.DataImage() == data);
      QCOMPARE(rig.NameOnRow(20), QStringLiteral("No sound"));
      QVERIFY(rig.IsRed(20));
      QCOMPARE(rig.Sound.Calls.last(), QStringLiteral("stop"));
      return;
    }
    const TIndexEntry entry = rig.Form.Archive.ReadEntry(20);
    QCOMPARE(entry, (TIndexEntry{static_cast<int32_t>(data.size()), 1040, 0}));
    QVERIFY(rig.DataImage() == Concat({data, NameField(fileName.left(40).toStdString()), samples}));
    QCOMPARE(rig.NameOnRow(20), fileName.left(40));
    QVERIFY(!rig.IsRed(20));
    QCOMPARE(rig.Sound.Calls.mid(rig.Sound.Calls.size() - 3), QStringList({"stop", "stop", "play"}));
    QVERIFY(rig.Sound.Played.back() == RiffBuilder().Fmt().Chunk("data", samples).Build());
    QCOMPARE(rig.Form.Label1->text(), QStringLiteral("0.022 seconds"));
  }

  void importCancelledOrUnreadable() {
    TEditRig rig(1, true);
    const int before = rig.LogSize();
    const QStringList calls = rig.Sound.Calls;
    rig.Dialogs.Answers = {std::nullopt};
    rig.PressInList(Qt::Key_Insert);
    rig.Dialogs.Answers = {QString()};
    rig.PressInList(Qt::Key_Insert);
    QCOMPARE(rig.LogSince(before), QStringList());
    QCOMPARE(rig.Sound.Calls, calls);

    rig.Form.chkPlay->setChecked(false);
    rig.Dialogs.Answers = {Q(rig.Fixture.Dir / "gone.wav")};
    rig.PressInList(Qt::Key_Insert);
    QCOMPARE(rig.LogSince(before), QStringList{"Importing sound ..."});
    QCOMPARE(rig.Dialogs.Errors.size(), 1);
    QVERIFY2(rig.Dialogs.Errors[0].startsWith("Cannot open file \""), qPrintable(rig.Dialogs.Errors[0]));
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
  }

  void saveWritesBothFiles_data() {
    QTest::addColumn<bool>("reindex");
    QTest::newRow("plain") << false;
    QTest::newRow("re-indexed") << true;
  }
  void saveWritesBothFiles() {
    QFETCH(bool, reindex);
    TEditRig rig(10);
    rig.PressInList(Qt::Key_Delete);
    rig.ClickRow(40);
    rig.PressInList(Qt::Key_Delete);  // its record ran past the end of the data
    rig.ClickRow(12);
    EraseText(rig.Form.Edit);
    TypeText(rig.Form.Edit, "rain");
    QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
    rig.Form.chkIndex->setChecked(reindex);
    const Bytes index = rig.IndexImage(), data = rig.DataImage();
    TempDir out;
    WriteFile(out / "soundidx.mul", Pattern(3));  // replaced without a question
    const int before = rig.LogSize();

    rig.Dialogs.Answers = {Q(out / "soundidx.mul"), Q(out / "sound.mul")};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(rig.LogSince(before),
             QStringList({"Creating files ...", "Saving soudidx.mul ...", "Saving sound.mul ...", "Done"}));
    const auto& requests = rig.Dialogs.Requests;
    QCOMPARE(requests[2].Filter, QStringLiteral("Sound index|soundidx.mul"));
    QCOMPARE(requests[2].ProposedName, QStringLiteral("soundidx.mul"));
    QCOMPARE(requests[3].Filter, QStringLiteral("Sound mul|sound.mul"));
    QCOMPARE(requests[3].ProposedName, QStringLiteral("sound.mul"));
    QCOMPARE(requests[3].DefaultExtension, QString());
    if (reindex) {
      // Slots 1, 12 and 30 back to back in ID order; 30 takes a copy of 1's record.
      const Bytes bird = Slice(rig.Fixture.Data, 0, 540);
      const Bytes rain = Concat({NameField("rain"), Slice(rig.Fixture.Data, 540 + 44140 + SoundNameSize, 22050)});
      QVERIFY(ReadFile(out / "soundidx.mul") == IndexBytes({{1, {0, 540, 0}}, {12, {540, 22090, 0}},
                                                          {30, {540 + 22090, 540, 0}}}));
      QVERIFY(ReadFile(out / "sound.mul") == Concat({bird, rain, bird}));
    } else {
      QVERIFY(ReadFile(out / "soundidx.mul") == index);
      QVERIFY(ReadFile(out / "sound.mul") == data);
    }
    // The archive in memory stays as it was.
    QVERIFY(rig.IndexImage() == index);
    QVERIFY(rig.DataImage() == data);
    QCOMPARE(out.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }

  // Save over the files that the window loaded. Another program's change to
  // them since (soundmul rename of slot 12, made through the core as soundmul
  // makes it) is not undone unasked: the box says so, and Cancel, its
  // default, writes nothing. With no such change Save runs as ever. Once
  // saved, the files written are the ones a later Save compares with.
  void saveOverTheLoadedFiles_data() {
    QTest::addColumn<bool>("changedElsewhere");
    QTest::addColumn<bool>("saveAnyway");
    QTest::newRow("no other change") << false << false;
    QTest::newRow("changed elsewhere, cancelled") << true << false;
    QTest::newRow("changed elsewhere, saved anyway") << true << true;
  }
  void saveOverTheLoadedFiles() {
    QFETCH(bool, changedElsewhere);
    QFETCH(bool, saveAnyway);
    TEditRig rig(1);
    const std::string index = rig.Fixture.IndexPath, data = rig.Fixture.DataPath;
    if (changedElsewhere) {
      TSoundArchive other;
      TArchivePair pair(index, data, TLockKind::Exclusive, {});
      pair.Load(other);
      other.RenameSound(12, u"renamed elsewhere");
      pair.Save(other, TSaveForm::Plain);
    }
    const Bytes diskIndex = ReadFile(index), diskData = ReadFile(data);
    EraseText(rig.Form.Edit);
    TypeText(rig.Form.Edit, "Renamed");
    QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
    const int before = rig.LogSize();

    rig.Dialogs.Answers = {Q(index), Q(data)};
    rig.Dialogs.ConfirmAnswers = {saveAnyway};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    const auto& asked = rig.Dialogs.Confirmations;
    QCOMPARE(asked.size(), size_t{changedElsewhere ? 1u : 0u});
    if (changedElsewhere) {
      QCOMPARE(asked[0].Text, QStringLiteral("Another program has changed the archive on disk since this window "
                                             "loaded or saved it:\n\n%1\n%2\n\nSaving replaces those changes with "
                                             "the archive as this window holds it. To keep them, cancel and save to "
                                             "other files, or load the archive again.")
                                  .arg(Q(index), Q(data)));
      QCOMPARE(asked[0].Accept, QStringLiteral("Save anyway"));
    }
    const bool saved = !changedElsewhere || saveAnyway;
    QCOMPARE(rig.LogSince(before),
             saved ? QStringList({"Creating files ...", "Saving soudidx.mul ...", "Saving sound.mul ...", "Done"})
                   : QStringList());
    QVERIFY(ReadFile(index) == (saved ? rig.IndexImage() : diskIndex));
    QVERIFY(ReadFile(data) == (saved ? rig.DataImage() : diskData));
    QCOMPARE(rig.Fixture.Dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
    QVERIFY(rig.Dialogs.Errors.isEmpty());

    // The next Save over them asks again only while the change is still unanswered.
    rig.Dialogs.Answers = {Q(index), Q(data)};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(asked.size(), size_t{changedElsewhere ? 1u : 0u} + (saved ? 0u : 1u));
  }

  // One file named in both Save dialogs, by any name, would end up holding
  // the data file alone: the error box says so and names it; nothing is
  // written or logged, and the edit stays unsaved. The folder holds the
  // loaded pair, "link.mul" (a symbolic link to the index) and "hard.mul"
  // (a hard link to it).
  void saveToOneFileForBothIsRefused_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("onePath");  // the two names made absolute are one path, which the error names once
    QTest::newRow("the same path") << "soundidx.mul" << "soundidx.mul" << true;
    QTest::newRow("another spelling") << "soundidx.mul" << ".//soundidx.mul" << true;
    QTest::newRow("a symbolic link") << "sound.mul" << "link.mul" << false;
    QTest::newRow("a hard link") << "hard.mul" << "soundidx.mul" << false;
    QTest::newRow("a file not there yet") << "new.mul" << "./new.mul" << true;
  }
  void saveToOneFileForBothIsRefused() {
    QFETCH(QString, index);
    QFETCH(QString, data);
    QFETCH(bool, onePath);
    TEditRig rig;
    MakeEdit(rig, QStringLiteral("Delete"), 1);
    const TempDir& dir = rig.Fixture.Dir;
    std::filesystem::create_symlink(rig.Fixture.DataPath, dir / "link.mul");
    std::filesystem::create_hard_link(rig.Fixture.IndexPath, dir / "hard.mul");
    const std::vector<std::string> files = dir.FileNames();
    const int before = rig.LogSize();

    rig.Dialogs.Answers = {Q(dir / index.toStdString()), Q(dir / data.toStdString())};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    const QString folder = Q(dir.Path().string()) + u'/';
    const QString named =
        onePath ? QStringLiteral("\"%1\" was chosen for both the index file and the data file").arg(folder + index)
                : QStringLiteral("the index file \"%1\" and the data file \"%2\" are one file")
                      .arg(folder + index, folder + data);
    QCOMPARE(rig.Dialogs.Errors, QStringList{QStringLiteral("Cannot save: %1, which would end up holding the data "
                                                            "file alone. Nothing was written. Choose two different "
                                                            "files, such as soundidx.mul and sound.mul in one folder.")
                                                 .arg(named)});
    QCOMPARE(rig.LogSince(before), QStringList());
    QVERIFY(ReadFile(rig.Fixture.IndexPath) == rig.Fixture.Index);
    QVERIFY(ReadFile(rig.Fixture.DataPath) == rig.Fixture.Data);
    QCOMPARE(dir.FileNames(), files);
    QVERIFY(rig.Form.isWindowModified());
  }

  // After a name search the rows no longer match the IDs: "Sound" finds
  // slot 12 alone, on row 0. Each command acts on slot 12, and on nothing else.
  void commandsAfterANameSearchActOnTheFoundSlot_data() {
    QTest::addColumn<QString>("command");
    for (const char* command : {"Change", "Delete", "Import", "Export", "Play"}) QTest::newRow(command) << command;
  }
  void commandsAfterANameSearchActOnTheFoundSlot() {
    QFETCH(QString, command);
    TEditRig rig;
    EraseText(rig.Form.searchName);
    TypeText(rig.Form.searchName, "Sound");
    QTest::keyClick(rig.Form.searchName, Qt::Key_Return);
    QCOMPARE(rig.Form.SlotList().rowCount(), 1);
    rig.ClickRow(12);
    QCOMPARE(rig.SelectedId(), 12);
    const size_t rainAt = 540 + 44140;  // slot 12's record
    TFixtureArchive expected = rig.Fixture;  // the archive in memory afterwards
    QString name = QStringLiteral("Sound of rain");
    if (command == "Change") {
      EraseText(rig.Form.Edit);
      TypeText(rig.Form.Edit, "rain");
      QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
      name = QStringLiteral("rain");
      const Bytes field = NameField("rain");
      std::copy(field.begin(), field.end(), expected.Data.begin() + static_cast<long>(rainAt));
    } else if (command == "Delete") {
      rig.PressInList(Qt::Key_Delete);
      name = QStringLiteral("No sound");
      expected.SetEntry(12, DeletedEntry);
    } else if (command == "Import") {
      const Bytes samples = Pattern(1000, 7);
      WriteFile(rig.Fixture.Dir / "new.wav", WaveFile(samples));
      rig.Dialogs.Answers = {Q(rig.Fixture.Dir / "new.wav")};
      rig.PressInList(Qt::Key_Insert);
      name = QStringLiteral("new.wav");
      expected.AddRecord(12, "new.wav", samples);
    } else if (command == "Export") {
      rig.Dialogs.Answers = {Q(rig.Fixture.Dir / "out.wav")};
      rig.PressInList(Qt::Key_E, Qt::ControlModifier);
      QCOMPARE(rig.Dialogs.Requests.back().ProposedName, QStringLiteral("Sound of rain"));
      QVERIFY(ReadFile(rig.Fixture.Dir / "out.wav") == rig.Fixture.WaveOf(12));
    } else {
      QTest::mouseClick(rig.Form.btnPlay, Qt::LeftButton);
      QVERIFY(!rig.Sound.Played.empty());
      QVERIFY(rig.Sound.Played.back() == rig.Fixture.WaveOf(12));
    }
    QCOMPARE(rig.NameOnRow(12), name);
    QVERIFY(rig.IndexImage() == expected.Index);
    QVERIFY(rig.DataImage() == expected.Data);
    QVERIFY(rig.Dialogs.Errors.isEmpty());
  }

  void saveDialogs_data() {
    QTest::addColumn<int>("script");  // which answers the two dialogs give
    QTest::addColumn<int>("dialogsShown");
    QTest::newRow("first cancelled") << 0 << 2;
    QTest::newRow("second cancelled") << 1 << 2;
    QTest::newRow("first confirmed with no name") << 2 << 1;
  }
  void saveDialogs() {
    QFETCH(int, script);
    QFETCH(int, dialogsShown);
    TEditRig rig;
    TempDir out;
    const std::deque<std::optional<QString>> scripts[] = {
        {std::nullopt, Q(out / "sound.mul")},
        {Q(out / "soundidx.mul"), std::nullopt},
        {QString(), Q(out / "sound.mul")},
    };
    const int before = rig.LogSize();
    rig.Dialogs.Answers = scripts[script];
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(static_cast<int>(rig.Dialogs.Requests.size()), 2 + dialogsShown);
    QCOMPARE(rig.LogSince(before), QStringList());
    QVERIFY(out.FileNames().empty());
  }

  // Every file dialog opens in the folder of the file last chosen in one,
  // whichever command chose it; one cancelled or confirmed with no name
  // leaves the folder as it was.
  void dialogsOpenWhereTheLastFileWasChosen() {
    TEditRig rig(1);
    TempDir other;
    const QString fixture = Q(rig.Fixture.Dir.Path().string());
    const auto& requests = rig.Dialogs.Requests;
    QCOMPARE(requests[0].Folder, QString());  // the first of the run: where the toolkit opens it
    QCOMPARE(requests[1].Folder, fixture);    // Load's second: the index's folder

    rig.Dialogs.Answers = {Q(other / "out.wav")};
    rig.PressInList(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(std::filesystem::exists(other / "out.wav"));
    rig.Dialogs.Answers = {std::nullopt};
    rig.PressInList(Qt::Key_Insert);
    rig.Dialogs.Answers = {QString()};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    rig.Dialogs.Answers = {std::nullopt, std::nullopt};
    QTest::mouseClick(rig.Form.btnLoad, Qt::LeftButton);
    QCOMPARE(requests.size(), size_t{7});
    QCOMPARE(requests[2].Folder, fixture);  // Export
    for (size_t i = 3; i < requests.size(); ++i) QCOMPARE(requests[i].Folder, Q(other.Path().string()));
    QCOMPARE(requests[4].ProposedName, QStringLiteral("soundidx.mul"));  // the rest of each dialog as before
  }

  void saveAfterExportKeepsTheWaveExtension() {
    TEditRig rig(1);
    TempDir out;
    rig.Dialogs.Answers = {std::nullopt};
    rig.PressInList(Qt::Key_E, Qt::ControlModifier);
    rig.Dialogs.Answers = {std::nullopt, std::nullopt};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(rig.Dialogs.Requests.back().DefaultExtension, QStringLiteral(".wav"));
  }

  // A save that cannot replace a file of the pair fails at once, at that
  // file's step, before anything of it is written, and leaves both files as
  // they were with nothing beside them: a folder where the data file should
  // go, or another program holding a file of the pair (both: a reader's
  // shared locks on the pair). (A re-indexed save that fails on a record
  // past the end of the data is among the window's robustness tests.)
  void saveThatCannotReplaceAFileLeavesTheOldFiles_data() {
    QTest::addColumn<bool>("reindex");
    QTest::addColumn<QString>("obstacle");  // "folder", "both" or the file held
    QTest::addColumn<QString>("lastLine");
    for (bool reindex : {false, true}) {
      const char* form = reindex ? "re-indexed" : "plain";
      QTest::addRow("%s, data is a folder", form) << reindex << "folder" << "Saving sound.mul ...";
      QTest::addRow("%s, both read", form) << reindex << "both" << "Saving soudidx.mul ...";
      QTest::addRow("%s, index written", form) << reindex << "soundidx.mul" << "Saving soudidx.mul ...";
      QTest::addRow("%s, data written", form) << reindex << "sound.mul" << "Saving sound.mul ...";
    }
  }
  void saveThatCannotReplaceAFileLeavesTheOldFiles() {
    QFETCH(bool, reindex);
    QFETCH(QString, obstacle);
    QFETCH(QString, lastLine);
    TEditRig rig;
    rig.ClickRow(40);
    rig.PressInList(Qt::Key_Delete);  // its record runs past the end of the data
    rig.Form.chkIndex->setChecked(reindex);
    TempDir out;
    const std::string index = out / "soundidx.mul", data = out / "sound.mul";
    WriteFile(index, Pattern(12, 3));
    std::optional<TLockedPair> holder;
    if (obstacle == "folder") {
      std::filesystem::create_directory(data);
    } else {
      WriteFile(data, Pattern(50, 4));
      // A lock of this process's own, on an open file of its own, excludes
      // the save's as another program's would.
      const std::string held = out / obstacle.toStdString();
      if (obstacle == "both") holder.emplace(index, data, TLockKind::Shared, TLockWait{});
      else holder.emplace(held, held, TLockKind::Exclusive, TLockWait{});
    }

    const int before = rig.LogSize();
    rig.Dialogs.Answers = {Q(index), Q(data)};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QStringList log = {"Creating files ...", "Saving soudidx.mul ...", "Saving sound.mul ..."};
    log = log.mid(0, log.indexOf(lastLine) + 1);
    QCOMPARE(rig.LogSince(before), log);
    // A file held fails like every other file that Save cannot replace.
    const std::string refused = lastLine == "Saving sound.mul ..." ? data : index;
    const QString cannot = QStringLiteral("Cannot create file \"%1\". ").arg(Q(refused));
    QCOMPARE(rig.Dialogs.Errors.size(), 1);
    QVERIFY2(rig.Dialogs.Errors[0].startsWith(cannot), qPrintable(rig.Dialogs.Errors[0]));
    if (obstacle != "folder") QCOMPARE(rig.Dialogs.Errors[0], cannot + "The file is locked by another program.");
    QVERIFY(ReadFile(index) == Pattern(12, 3));
    if (obstacle == "folder") {
      QVERIFY(std::filesystem::is_directory(data));
    } else {
      QVERIFY(ReadFile(data) == Pattern(50, 4));
    }
    QCOMPARE(out.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }

  // A record shorter than the 40-byte name field stores no name: the error
  // box says so and the row keeps its name. A 40-byte record takes the name;
  // an empty slot takes none, yet its row shows the name typed.
  void changeOfAShortRecord_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("row");
    QTest::newRow("39 bytes") << 39 << 0 << true << "bird_song";
    QTest::newRow("1 byte") << 1 << 0 << true << "bird_song";
    QTest::newRow("40 bytes") << 40 << 0 << false << "Renamed";
    QTest::newRow("deleted slot") << -1 << -1 << false << "Renamed";
  }
  void changeOfAShortRecord() {
    QFETCH(int, length);
    QFETCH(int, offset);
    QFETCH(bool, refused);
    QFETCH(QString, row);
    TEditRig rig(1);
    rig.Form.Archive.WriteEntry(1, {offset, length, 0});
    const Bytes data = rig.DataImage();
    EraseText(rig.Form.Edit);
    TypeText(rig.Form.Edit, QStringLiteral("Renamed"));
    QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
    QCOMPARE(rig.NameOnRow(1), row);
    QCOMPARE(rig.DataImage() == data, refused || offset < 0);
    const QString error = QStringLiteral("The name cannot be stored: the sound's record is %1 bytes long, shorter than "
                                         "its 40-byte name field.").arg(length);
    QCOMPARE(rig.Dialogs.Errors, refused ? QStringList{error} : QStringList());
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("Renamed"));
  }

  void nameSearch_data() {
    QTest::addColumn<QString>("text");  // null: the box untouched
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<int>("found");
    QTest::addColumn<QList<int>>("someIds");
    QTest::newRow("untouched") << QString() << false << 4096 << QList<int>{0, 1, 4095};
    QTest::newRow("emptied") << "" << true << 4096 << QList<int>{0, 1, 4095};
    QTest::newRow("sound: every empty slot") << "sound" << true << 4091 << QList<int>{0, 20, 21, 22, 4095};
    QTest::newRow("Sound: case-sensitive") << "Sound" << false << 1 << QList<int>{12};
    QTest::newRow("shared record") << "bird" << true << 2 << QList<int>{1, 30};
    QTest::newRow("nothing") << "zzz" << false << 0 << QList<int>{};
  }
  void nameSearch() {
    QFETCH(QString, text);
    QFETCH(bool, byEnter);
    QFETCH(int, found);
    QFETCH(QList<int>, someIds);
    TEditRig rig;
    if (!text.isNull()) {
      EraseText(rig.Form.searchName);
      TypeText(rig.Form.searchName, text);
    }
    const QString typed = rig.Form.searchName->text();
    if (byEnter) {
      QTest::keyClick(rig.Form.searchName, Qt::Key_Return);
    } else {
      QTest::mouseClick(rig.Form.btnSearch, Qt::LeftButton);
    }
    QCOMPARE(rig.LogLines().last(), QStringLiteral("Found: %1").arg(found));
    QCOMPARE(rig.Form.SlotList().rowCount(), found);
    QCOMPARE(rig.Form.searchName->text(), typed);
    QVERIFY(rig.Form.btnSearch->isEnabled());
    for (int id : someIds) QVERIFY2(rig.RowOf(id) >= 0, qPrintable(QString::number(id)));
    for (int row = 1; row < found; ++row) {
      QVERIFY(rig.Form.SlotList().Row(row - 1).Id < rig.Form.SlotList().Row(row).Id);
    }
  }

  // Each character typed is a new search; a number on no row keeps the selection.
  void idSearch_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selected");  // -1: nothing selected
    QTest::addColumn<QString>("text");  // what the box holds afterwards
    QTest::newRow("decimal") << "100" << 100 << "100";
    QTest::newRow("leading zeros") << "0042" << 42 << "0042";
    QTest::newRow("past the last ID") << "4096" << 409 << "4096";
    QTest::newRow("hexadecimal ignored") << "0x1f" << 0 << "0x1f";
    QTest::newRow("upper case, blank and signs swallowed") << "FF -+" << -1 << "";
    QTest::newRow("largest integer") << "2147483647" << 2147 << "2147483647";
  }
  void idSearch() {
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QFETCH(QString, text);
    TEditRig rig;
    EraseText(rig.Form.searchID);
    TypeText(rig.Form.searchID, typed);
    QCOMPARE(rig.Form.searchID->text(), text);
    const QModelIndexList rows = rig.Form.ListView->selectionModel()->selectedRows();
    QCOMPARE(rows.isEmpty() ? -1 : rig.Form.SlotList().Row(rows.first().row()).Id, selected);
    QVERIFY(rig.Form.searchID->hasFocus());
    QVERIFY(rig.Dialogs.Errors.isEmpty());
  }

  void idSearchFollowsTheListAndSelection() {
    TEditRig rig(-1, true);
    EraseText(rig.Form.searchID);
    TypeText(rig.Form.searchID, "1");
    QCOMPARE(rig.Sound.Calls, QStringList({"stop", "play"}));  // autoplay, as a click would
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("bird_song"));
    const QRect visible = rig.Form.ListView->viewport()->rect();
    TypeText(rig.Form.searchID, "0");  // "10"
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("Door/Creak"));
    TypeText(rig.Form.searchID, "00");  // "1000": scrolled into view
    QVERIFY(visible.intersects(rig.Form.ListView->visualRect(rig.Form.SlotList().index(1000, 0))));

    // Backspace searches "100", "10", "1"; the empty text leaves row 1 selected.
    EraseText(rig.Form.searchID);
    QCOMPARE(rig.Form.ListView->selectionModel()->selectedRows().first().row(), 1);

    // After a name search only the rows found can be selected.
    EraseText(rig.Form.searchName);
    TypeText(rig.Form.searchName, "bird");
    QTest::keyClick(rig.Form.searchName, Qt::Key_Return);
    QVERIFY(!rig.Form.ListView->selectionModel()->hasSelection());
    TypeText(rig.Form.searchID, "22");
    QVERIFY(!rig.Form.ListView->selectionModel()->hasSelection());
    EraseText(rig.Form.searchID);
    TypeText(rig.Form.searchID, "30");
    QCOMPARE(rig.Form.SlotList().Row(rig.Form.ListView->selectionModel()->selectedRows().first().row()).Id, 30);
  }

  // A row that is already partly visible stays where it is; one out of view scrolls.
  void idSearchScrollsOnlyRowsOutOfView() {
    TEditRig rig;
    QTableView* list = rig.Form.ListView;
    const int rowHeight = list->rowHeight(0);
    if (list->viewport()->height() % rowHeight == 0) {
      rig.Form.resize(rig.Form.width(), rig.Form.height() + rowHeight / 2);
    }
    QTRY_VERIFY(list->viewport()->height() % rowHeight != 0);
    const int cut = list->viewport()->height() / rowHeight;  // the row the bottom edge cuts
    EraseText(rig.Form.searchID);
    TypeText(rig.Form.searchID, QString::number(cut));
    QCOMPARE(rig.SelectedId(), cut);
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    TypeText(rig.Form.searchID, "0");
    QCOMPARE(rig.SelectedId(), cut * 10);
    QVERIFY(list->viewport()->rect().contains(list->visualRect(rig.Form.SlotList().index(cut * 10, 0))));
  }

  void idSearchOverflow() {
    TEditRig rig;
    EraseText(rig.Form.searchID);
    TypeText(rig.Form.searchID, "99999999999");
    QCOMPARE(rig.Dialogs.Errors.size(), 2);  // ten and eleven nines
    QCOMPARE(rig.Dialogs.Errors.last(), QStringLiteral("''99999999999'' is not a valid integer value."));
    QCOMPARE(rig.Form.ListView->selectionModel()->selectedRows().first().row(), 999);

    // On an empty list nothing is converted.
    rig.Dialogs.Errors.clear();
    EraseText(rig.Form.searchName);
    TypeText(rig.Form.searchName, "zzz");
    QTest::keyClick(rig.Form.searchName, Qt::Key_Return);
    TypeText(rig.Form.searchID, "9");
    QVERIFY(rig.Dialogs.Errors.isEmpty());
  }

  // Load, import, rename, delete, save re-indexed and load the saved pair.
  void wholeSession() {
    TEditRig rig(22, false);
    const Bytes samples = Pattern(2000, 9);
    const std::string wave = rig.Fixture.Dir / "step.wav";
    WriteFile(wave, RiffBuilder().Fmt().Chunk("LIST", Pattern(20)).Chunk("data", samples).Build());
    rig.Dialogs.Answers = {Q(wave)};
    rig.PressInList(Qt::Key_Insert);

    rig.ClickRow(1);
    EraseText(rig.Form.Edit);
    TypeText(rig.Form.Edit, "renamed");
    QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
    for (int id : {10, 40}) {
      rig.ClickRow(id);
      rig.PressInList(Qt::Key_Delete);
    }
    rig.Form.chkIndex->setChecked(true);
    TempDir out;
    rig.Dialogs.Answers = {Q(out / "soundidx.mul"), Q(out / "sound.mul")};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(rig.LogLines().last(), QStringLiteral("Done"));

    rig.Load(out / "soundidx.mul", out / "sound.mul");
    QCOMPARE(rig.LogLines().mid(rig.LogSize() - 2), QStringList({"Sounds: 4", "Done."}));
    const std::pair<int, QString> rows[] = {{1, "renamed"}, {30, "renamed"}, {12, "Sound of rain"},
                                            {22, "step.wav"}, {10, "No sound"}, {40, "No sound"}};
    for (const auto& [id, name] : rows) QCOMPARE(rig.NameOnRow(id), name);
    for (int id = 0; id < SoundSlotCount; ++id) {
      QCOMPARE(rig.IsRed(id), !QList<int>({1, 12, 22, 30}).contains(id));
    }
    // Records back to back in ID order; slot 30 shares slot 1's record.
    const Bytes data = ReadFile(out / "sound.mul");
    const Bytes bird = Slice(rig.Fixture.Data, 0, 540);
    const Bytes renamedBird = Concat({NameField("renamed"), Slice(bird, SoundNameSize, 500)});
    const Bytes rain = Slice(rig.Fixture.Data, 540 + 44140, 22090);
    QVERIFY(data == Concat({renamedBird, rain, NameField("step.wav"), samples, renamedBird}));
    QCOMPARE(rig.Form.Archive.ReadEntry(30), (TIndexEntry{int32_t(data.size() - 540), 540, 0}));
    rig.Form.chkPlay->setChecked(true);
    rig.ClickRow(22);
    QVERIFY(rig.Sound.Played.back() == RiffBuilder().Fmt().Chunk("data", samples).Build());
  }

  // Undo and redo.

  // Each kind of edit, undone by Ctrl+Z in the list and redone by
  // Ctrl+Shift+Z and by Ctrl+Y: the archive byte for byte as before and after
  // it, the slot's row named as the archive holds it and selected (the name
  // box and autoplay follow), one log line each.
  void undoAndRedoOfEachEdit_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("what");
    QTest::newRow("Change") << "Change" << 10 << "Change of ID 10";
    QTest::newRow("Delete") << "Delete" << 1 << "Delete of ID 1";
    QTest::newRow("Import WAV over a sound") << "Import WAV" << 12 << "Import WAV into ID 12";
    QTest::newRow("Import WAV into a deleted slot") << "Import WAV" << 20 << "Import WAV into ID 20";
    QTest::newRow("Drop") << "Drop" << 12 << "Drop into IDs 12 to 13";
  }
  void undoAndRedoOfEachEdit() {
    QFETCH(QString, edit);
    QFETCH(int, id);
    QFETCH(QString, what);
    TEditRig rig;
    const QString name = rig.NameOnRow(id);
    const bool red = rig.IsRed(id);
    MakeEdit(rig, edit, id);
    const Bytes index = rig.IndexImage(), data = rig.DataImage();
    const QString editedName = rig.NameOnRow(id);
    const bool editedRed = rig.IsRed(id);
    QVERIFY(index != rig.Fixture.Index || data != rig.Fixture.Data);
    rig.Form.chkPlay->setChecked(true);
    const int log = rig.LogSize();

    auto expectSlot = [&](const Bytes& i, const Bytes& d, const QString& rowName, bool isRed) {
      QVERIFY(rig.IndexImage() == i);
      QVERIFY(rig.DataImage() == d);
      QCOMPARE(rig.NameOnRow(id), rowName);
      QCOMPARE(rig.IsRed(id), isRed);
      QCOMPARE(rig.SelectedId(), id);
      QCOMPARE(rig.Form.Edit->text(), rowName);
    };
    for (auto redo : {Redo, +[](TEditRig& r) { r.PressInList(Qt::Key_Y, Qt::ControlModifier); }}) {
      rig.ClickRow(0);  // another row: the undo selects the slot's
      Undo(rig);
      expectSlot(rig.Fixture.Index, rig.Fixture.Data, name, red);
      rig.ClickRow(0);
      redo(rig);
      expectSlot(index, data, editedName, editedRed);
    }
    const QString undone = "Undone: " + what, redone = "Redone: " + what;
    QStringList lines = rig.LogSince(log);
    lines.removeIf([](const QString& line) { return line.contains(u"->"); });  // autoplay's lines
    QCOMPARE(lines, QStringList({undone, redone, undone, redone}));
  }

  // Every edit undone, a plain Save writes files identical to the loaded
  // ones, an undone import's record included; a Save keeps the history, and
  // a Load starts an empty one.
  void everyEditUndoneThenSaveWritesTheLoadedFiles() {
    TEditRig rig;
    MakeEdit(rig, QStringLiteral("Import WAV"), 20);
    MakeEdit(rig, QStringLiteral("Change"), 20);
    MakeEdit(rig, QStringLiteral("Import WAV"), 1);
    MakeEdit(rig, QStringLiteral("Change"), 40);  // its record runs past the end of the data
    MakeEdit(rig, QStringLiteral("Delete"), 10);
    MakeEdit(rig, QStringLiteral("Drop"), 21);
    MakeEdit(rig, QStringLiteral("Import WAV"), 20);
    TempDir out;
    const std::string index = out / "soundidx.mul", data = out / "sound.mul";
    auto save = [&] {
      rig.Dialogs.Answers = {Q(index), Q(data)};
      QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
      QCOMPARE(rig.LogLines().last(), QStringLiteral("Done"));
    };
    save();
    QVERIFY(ReadFile(data).size() > rig.Fixture.Data.size());

    const int log = rig.LogSize();
    for (int i = 0; i < 8; ++i) Undo(rig);
    QCOMPARE(rig.LogSince(log), QStringList({"Undone: Import WAV into ID 20", "Undone: Drop into IDs 21 to 22",
                                             "Undone: Delete of ID 10",
                                             "Undone: Change of ID 40", "Undone: Import WAV into ID 1",
                                             "Undone: Change of ID 20", "Undone: Import WAV into ID 20",
                                             "Nothing to undo"}));
    save();
    QVERIFY(ReadFile(index) == rig.Fixture.Index);
    QVERIFY(ReadFile(data) == rig.Fixture.Data);

    Redo(rig);
    rig.Dialogs.ConfirmAnswers = {true};  // the edit redone discarded
    rig.Load(rig.Fixture);
    const int loaded = rig.LogSize();
    Undo(rig);
    Redo(rig);
    QCOMPARE(rig.LogSince(loaded), QStringList({"Nothing to undo", "Nothing to redo"}));
  }

  // A new edit after an undo drops what could have been redone.
  void aNewEditAfterAnUndoDropsTheRedo() {
    TEditRig rig;
    MakeEdit(rig, QStringLiteral("Delete"), 1);
    Undo(rig);
    MakeEdit(rig, QStringLiteral("Delete"), 12);
    const Bytes index = rig.IndexImage();
    const int log = rig.LogSize();
    Redo(rig);
    QCOMPARE(rig.LogSince(log), QStringList({"Nothing to redo"}));
    QVERIFY(rig.IndexImage() == index);
    QCOMPARE(rig.NameOnRow(1), QStringLiteral("bird_song"));
  }

  // The keys act in the list only: in the name box Ctrl+Z undoes its typing.
  void theNameBoxKeepsItsOwnUndo() {
    TEditRig rig;
    MakeEdit(rig, QStringLiteral("Delete"), 1);
    rig.ClickRow(10);
    rig.Form.Edit->setFocus();
    TypeText(rig.Form.Edit, QStringLiteral("x"));
    const int log = rig.LogSize();
    QTest::keyClick(rig.Form.Edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("Door/Creak"));
    QCOMPARE(rig.Form.Archive.ReadEntry(1), DeletedEntry);
    QCOMPARE(rig.LogSince(log), QStringList());
  }

  // Unsaved edits.

  // Load with both dialogs cancelled (which reloads the files of the last
  // Load) and closing the window ask first while there are unsaved edits.
  // Cancel, the box's default, leaves everything as it was: the edit, its
  // history, the log, the window. Discard goes ahead as with no edits.
  void unsavedEditsAskBeforeLoadOrClose_data() {
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("discard");
    QTest::newRow("Load, cancelled") << false << false;
    QTest::newRow("Load, discarded") << false << true;
    QTest::newRow("close, cancelled") << true << false;
    QTest::newRow("close, discarded") << true << true;
  }
  void unsavedEditsAskBeforeLoadOrClose() {
    QFETCH(bool, close);
    QFETCH(bool, discard);
    TEditRig rig;
    MakeEdit(rig, QStringLiteral("Delete"), 12);
    const Bytes edited = rig.IndexImage();
    const int before = rig.LogSize();

    rig.Dialogs.Answers = {std::nullopt, std::nullopt};
    rig.Dialogs.ConfirmAnswers = {discard};
    if (close) rig.Form.close();
    else QTest::mouseClick(rig.Form.btnLoad, Qt::LeftButton);
    const auto& asked = rig.Dialogs.Confirmations;
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].Text, QStringLiteral("The edits made to the archive in this window are not saved. %1, and the "
                                           "edits will be lost.\n\nTo keep them, cancel and save first.")
                                .arg(close ? "Closing the window ends the program" : "Loading replaces the archive"));
    QCOMPARE(asked[0].Accept, QStringLiteral("Discard edits"));
    QCOMPARE(rig.Form.isVisible(), !(close && discard));
    if (close && discard) return;

    const QStringList reloaded = {"Loading soundidx.mul ...", "IDs: 4096", "Loading sound.mul ...", "Sounds: 5",
                                  "Done."};
    QCOMPARE(rig.LogSince(before), discard ? reloaded : QStringList());
    QVERIFY(rig.IndexImage() == (discard ? rig.Fixture.Index : edited));
    QCOMPARE(rig.Form.isWindowModified(), !discard);
    Undo(rig);
    QCOMPARE(rig.LogLines().last(),
             discard ? QStringLiteral("Nothing to undo") : QStringLiteral("Undone: Delete of ID 12"));
    QVERIFY(rig.IndexImage() == rig.Fixture.Index);
  }

  // With no unsaved edits, Load and closing ask nothing: no edit yet, every
  // edit undone, the edits saved, or an edit that changed nothing.
  void noUnsavedEditsAskNothing_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("close");
    for (const char* before : {"no edit", "every edit undone", "saved", "a Delete of a deleted slot"}) {
      QTest::addRow("%s, Load", before) << before << false;
      QTest::addRow("%s, close", before) << before << true;
    }
  }
  void noUnsavedEditsAskNothing() {
    QFETCH(QString, before);
    QFETCH(bool, close);
    TEditRig rig;
    TempDir out;
    if (before == u"every edit undone") {
      MakeEdit(rig, QStringLiteral("Import WAV"), 20);
      MakeEdit(rig, QStringLiteral("Delete"), 1);
      Undo(rig);
      Undo(rig);
    } else if (before == u"saved") {
      MakeEdit(rig, QStringLiteral("Delete"), 1);
      rig.Dialogs.Answers = {Q(out / "soundidx.mul"), Q(out / "sound.mul")};
      QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
      QCOMPARE(rig.LogLines().last(), QStringLiteral("Done"));
    } else if (before == u"a Delete of a deleted slot") {
      MakeEdit(rig, QStringLiteral("Delete"), 20);
    }
    QVERIFY(!rig.Form.isWindowModified());
    const int log = rig.LogSize();

    rig.Dialogs.Answers = {std::nullopt, std::nullopt};
    if (close) rig.Form.close();
    else QTest::mouseClick(rig.Form.btnLoad, Qt::LeftButton);
    QCOMPARE(rig.Dialogs.Confirmations.size(), size_t{0});
    QCOMPARE(rig.Form.isVisible(), !close);
    QCOMPARE(rig.LogSince(log).size(), close ? 0 : 5);  // reloaded
  }

  // The title shows the desktop's marker while there are unsaved edits,
  // and only then.
  void theTitleMarksUnsavedEdits() {
    TEditRig rig;
    const QString caption = QStringLiteral("Pelorvane Sound Editor " PELORVANE_VERSION);
    auto shows = [&](const QString& title) { QCOMPARE(rig.Form.windowHandle()->title(), title); };
    shows(caption);
    MakeEdit(rig, QStringLiteral("Change"), 1);
    shows(caption + u'*');
    Undo(rig);
    shows(caption);
    Redo(rig);
    shows(caption + u'*');
    TempDir out;
    rig.Dialogs.Answers = {Q(out / "soundidx.mul"), Q(out / "sound.mul")};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    shows(caption);
    Undo(rig);  // the saved files hold the change
    shows(caption + u'*');
    rig.Dialogs.ConfirmAnswers = {true};
    rig.Load(rig.Fixture);
    shows(caption);
  }
};

PELORVANE_WINDOW_TEST_MAIN(EditingTest)
#include "EditingTest.moc"
