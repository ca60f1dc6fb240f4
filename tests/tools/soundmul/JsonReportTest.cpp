// --json of the reports info, list, verify and diff: each run's standard
// output is parsed as one JSON document, checked at the paths its case
// names, and must hold the same facts as the text form of the same run, with
// the same exit code.
#include <nlohmann/json.hpp>

#include "SoundmulTestSupport.h"
#include "Text.h"

namespace {

using nlohmann::json;

// Names that JSON must escape or that the text shows otherwise: a quote, a
// backslash, control characters (C0, DEL, and the C1 control that an
// unassigned Windows-1252 byte decodes to), and letters from the upper half
// of the code page.
TFixtureArchive NamesArchive() {
  TFixtureArchive archive;
  archive.AddRecord(0, "say \"hi\"", Pattern(10, 1));
  archive.AddRecord(1, "back\\slash/", Pattern(10, 2));
  archive.AddRecord(2, "tab\there\x01\x1F\x7F", Pattern(10, 3));
  archive.AddRecord(3, "caf\xE9 \x80\x9F \x81", Pattern(10, 4));
  archive.AddRecord(4, "", Pattern(10, 5));
  archive.SetEntry(5, {-1, 0, 7});
  return archive;
}

// Every problem that verify knows, the index one entry short among them.
TFixtureArchive DamagedShortArchive() {
  TFixtureArchive archive = DamagedArchive();
  archive.Index.resize(archive.Index.size() - IndexEntrySize);
  return archive;
}

// B against NamesArchive (A): one slot of every kind of difference, and one
// that cannot be read.
TFixtureArchive ChangedNamesArchive() {
  TFixtureArchive archive = NamesArchive();
  archive.AddRecord(0, "say \"bye\"", Pattern(10, 1));  // renamed
  archive.AddRecord(1, "back\\slash/", Pattern(12, 2)); // sound
  archive.SetEntry(2, DeletedEntry);                    // deleted
  archive.SetEntry(3, {0, 0, 0});                       // removed
  archive.AddRecord(4, "new\n", Pattern(8, 6));        // renamed+sound
  const int32_t added = archive.AddRecord(6, "added", Pattern(4, 7));  // added
  archive.SetEntry(7, {added, 60, 0});  // the same record, running past the end of the data
  return archive;
}

enum class TArchives { Names, Damaged, Missing, NamesAgainstChanged, NamesAgainstItself, NamesAgainstMissing };

struct TJsonCase {
  const char* Label;
  const char* Command;
  TArchives Archives;
  int ExitCode;
  std::vector<std::pair<const char*, json>> Expected;  // JSON pointer and value; none for no document
};

class JsonReportTest : public TempDirTestWithParam<TJsonCase> {
 protected:
  std::vector<std::string> Pair(const std::string& name) { return {PathOf(name + ".idx"), PathOf(name + ".mul")}; }

  // The command line of the case, the archives written.
  std::vector<std::string> Words() {
    NamesArchive().Write(PathOf("a.idx"), PathOf("a.mul"));
    ChangedNamesArchive().Write(PathOf("b.idx"), PathOf("b.mul"));
    DamagedShortArchive().Write(PathOf("d.idx"), PathOf("d.mul"));
    std::vector<std::string> words{GetParam().Command};
    auto add = [&words, this](const std::string& name) {
      for (std::string& path : Pair(name)) words.push_back(path);
    };
    switch (GetParam().Archives) {
      case TArchives::Names: add("a"); break;
      case TArchives::Damaged: add("d"); break;
      case TArchives::Missing: add("missing"); break;
      case TArchives::NamesAgainstChanged: add("a"); add("b"); break;
      case TArchives::NamesAgainstItself: add("a"); add("a"); break;
      case TArchives::NamesAgainstMissing: add("a"); add("missing"); break;
    }
    return words;
  }
};

std::string Field(const json& name) { return name.is_null() ? "" : PrintableText(name.get<std::string>()); }

// The text form of a report, made from its JSON document.
std::string TextOf(const std::string& command, const json& document) {
  std::string text;
  if (command == "info") {
    text = "IDs: " + document.at("ids").dump() + "\nSounds: " + document.at("sounds").dump() +
           "\nDeleted: " + document.at("deleted").dump() + "\nData bytes: " + document.at("data_bytes").dump() +
           "\nUnused data bytes: " + document.at("unused_data_bytes").dump() + "\n";
  } else if (command == "list") {
    for (const json& slot : document.at("slots")) {
      text += slot.at("id").dump() + '\t' + slot.at("offset").dump() + '\t' + slot.at("length").dump() + '\t' +
              slot.at("extra").dump() + '\t' + slot.at("state").get<std::string>() + '\t' +
              (slot.at("name").is_null() ? "No sound" : Field(slot.at("name"))) + '\n';
    }
  } else if (command == "verify") {
    if (document.at("interrupted_save_completed").get<bool>()) text += "An interrupted save was completed first.\n";
    for (const json& problem : document.at("problems")) text += problem.at("text").get<std::string>() + "\n";
    text += "Unused data bytes: " + document.at("unused_data_bytes").dump() + "\n";
    text += document.at("sound").get<bool>() ? "The archive is sound.\n"
                                             : "Problems found: " + std::to_string(document.at("problems").size()) + "\n";
  } else if (command == "diff") {
    for (const json& slot : document.at("slots")) {
      text += slot.at("id").dump() + '\t' + slot.at("kind").get<std::string>() + '\t' + Field(slot.at("name_a")) +
              '\t' + Field(slot.at("name_b")) + '\n';
    }
    std::string counts;
    for (const char* kind : {"added", "removed", "deleted", "renamed", "sound", "renamed+sound"}) {
      counts += std::string(counts.empty() ? "" : ", ") + kind + " " + document.at("counts").at(kind).dump();
    }
    text += "Slots that differ: " + document.at("differing").dump() + " (" + counts + ")\n";
    if (document.at("unreadable").get<int>() != 0) {
      text += "Slots that cannot be read: " + document.at("unreadable").dump() + "\n";
    }
  }
  return text;
}

TEST_P(JsonReportTest, PrintsOneDocumentWithTheFactsOfTheText) {
  std::vector<std::string> words = Words();
  const TRunResult text = RunSoundmulProgram(words);
  words.push_back("--json");
  const TRunResult run = RunSoundmulProgram(words);
  EXPECT_EQ(run.ExitCode, GetParam().ExitCode) << run.Err;
  EXPECT_EQ(text.ExitCode, run.ExitCode);
  EXPECT_EQ(run.Err, text.Err);
  if (GetParam().Expected.empty()) {
    EXPECT_EQ(run.Out, "");  // a failure prints no document
    return;
  }
  // Exactly one document, ended by a newline; the parser rejects anything
  // after it and any string that is not valid UTF-8.
  ASSERT_TRUE(run.Out.ends_with("\n"));
  json document;
  ASSERT_NO_THROW(document = json::parse(run.Out)) << run.Out;
  for (const auto& [pointer, value] : GetParam().Expected) {
    EXPECT_EQ(document.value(json::json_pointer(pointer), json()), value) << pointer;
  }
  EXPECT_EQ(TextOf(GetParam().Command, document), text.Out);
}

json Slot(int id, int offset, int length, int extra, const char* state, json name) {
  return {{"id", id}, {"offset", offset}, {"length", length}, {"extra", extra}, {"state", state}, {"name", name}};
}

json Difference(int id, const char* kind, json nameA, json nameB) {
  return {{"id", id}, {"kind", kind}, {"name_a", nameA}, {"name_b", nameB}};
}

json Problem(const char* kind, int id, int offset, int length, const char* text) {
  return {{"kind", kind}, {"id", id}, {"offset", offset}, {"length", length}, {"text", text}};
}

INSTANTIATE_TEST_SUITE_P(
    Reports, JsonReportTest,
    ::testing::Values(
        TJsonCase{"Info", "info", TArchives::Names, 0,
                  {{"", {{"ids", 4096}, {"sounds", 5}, {"deleted", 4090}, {"data_bytes", 250},
                         {"unused_data_bytes", 0}}}}},
        TJsonCase{"InfoOfAShortIndex", "info", TArchives::Damaged, 0,
                  {{"/ids", 4095}, {"/sounds", 6}, {"/deleted", 4088}, {"/unused_data_bytes", 10}}},
        TJsonCase{"List", "list", TArchives::Names, 0,
                  {{"/slots/0", Slot(0, 0, 50, 0, "present", "say \"hi\"")},
                   {"/slots/1/name", "back\\slash/"},
                   {"/slots/2/name", "tab\there\x01\x1F\x7F"},
                   {"/slots/3/name", "caf\u00E9 \u20AC\u0178 \u0081"},
                   {"/slots/4", Slot(4, 200, 50, 0, "present", "")},
                   {"/slots/5", Slot(5, -1, 0, 7, "empty", nullptr)},
                   {"/slots/4095", Slot(4095, -1, -1, -1, "deleted", nullptr)},
                   {"/slots/4096", nullptr}}},
        TJsonCase{"ListOfAShortIndex", "list", TArchives::Damaged, 0,
                  {{"/slots/4095", Slot(4095, 0, 0, 0, "empty", nullptr)}}},
        TJsonCase{"VerifySound", "verify", TArchives::Names, 0,
                  {{"", {{"interrupted_save_completed", false}, {"problems", json::array()},
                         {"unused_data_bytes", 0}, {"sound", true}}}}},
        TJsonCase{"VerifyDamaged", "verify", TArchives::Damaged, 1,
                  {{"/problems/0", {{"kind", "index-size"}, {"text", "Index file holds 49140 bytes, not 49152"}}},
                   {"/problems/1", Problem("outside-data", 2, 150, 51,
                                           "ID 2: record runs outside the data file of 200 bytes "
                                           "(Offset 150, Length 51)")},
                   {"/problems/2/kind", "odd-sample-bytes"},
                   {"/problems/3", Problem("short-record", 3, 60, 30, "ID 3: length is below 40 (Offset 60, Length 30)")},
                   {"/problems/4/kind", "odd-sample-bytes"},
                   {"/problems/5/kind", "shared-record"},
                   {"/problems/5/id", 1},
                   {"/problems/5/other_id", 0},
                   {"/problems/6/kind", "overlapping-record"},
                   {"/problems/6/other_id", 4},
                   {"/problems/7", nullptr},
                   {"/sound", false}}},
        TJsonCase{"Diff", "diff", TArchives::NamesAgainstChanged, 2,
                  {{"/slots", {Difference(0, "renamed", "say \"hi\"", "say \"bye\""),
                               Difference(1, "sound", "back\\slash/", "back\\slash/"),
                               Difference(2, "deleted", "tab\there\x01\x1F\x7F", nullptr),
                               Difference(3, "removed", "caf\u00E9 \u20AC\u0178 \u0081", nullptr),
                               Difference(4, "renamed+sound", "", "new\n"),
                               Difference(6, "added", nullptr, "added"),
                               Difference(7, "unreadable", nullptr, "added")}},
                   {"/differing", 6},
                   {"/counts", {{"added", 1}, {"removed", 1}, {"deleted", 1}, {"renamed", 1}, {"sound", 1},
                                {"renamed+sound", 1}}},
                   {"/unreadable", 1}}},
        TJsonCase{"DiffOfTheSame", "diff", TArchives::NamesAgainstItself, 0,
                  {{"/slots", json::array()}, {"/differing", 0}, {"/counts/renamed+sound", 0}, {"/unreadable", 0}}},
        // No document when the report cannot be made, only the error.
        TJsonCase{"InfoOfAMissingArchive", "info", TArchives::Missing, 1, {}},
        TJsonCase{"VerifyOfAMissingArchive", "verify", TArchives::Missing, 1, {}},
        TJsonCase{"DiffAgainstAMissingArchive", "diff", TArchives::NamesAgainstMissing, 2, {}}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
