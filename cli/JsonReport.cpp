/*
 * Streams each run as one JSON object in three pieces. The constructor hooks the form's
 * OnEntryJudged, and that callback writes entries as they come, put together by hand in a reused
 * buffer. The head and the tail are built with nlohmann::json and stripped of their braces, so
 * that the pieces join into one object. BeginRun must come before each run, to reset the two flags
 * that steer the head and the commas, and EndRun after it, to close what was opened.
 */
#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include "cli/JsonText.h"
#include "engine/EntryMethod.h"

namespace norvane::cli {

using TJson = nlohmann::ordered_json;  // members in the order written

namespace {

void PutName(TJson& Object, const std::string& Key, std::string_view Name) {
  Object[Key] = std::string(Name);
  if (!IsUtf8(Name)) {
    std::string Hex;
    AppendHex(Hex, Name);
    Object[Key + "_hex"] = Hex;
  }
}

// Compact, and with U+FFFD for bytes that are not UTF-8 (names carry their
// bytes in a "_hex" member beside).
std::string Dump(const TJson& Value) { return Value.dump(-1, ' ', false, TJson::error_handler_t::replace); }

// The members of Object without its braces.
std::string Members(const TJson& Object) {
  // {"a":1} becomes "a":1, ready to stand between the braces and brackets that WriteHead and
  // EndRun write themselves.
  const std::string Text = Dump(Object);
  return Text.substr(1, Text.size() - 2);
}

// ,"partial":{"path":...,["path_hex":...,]"bytes":...,"decoded":...,"missing":...}
void AppendPartial(std::string& Text, const TPartialWritten& Partial) {
  Text += ",\"partial\":{\"path\":";
  AppendJsonString(Text, Partial.Path);
  if (!IsUtf8(Partial.Path)) {
    Text += ",\"path_hex\":\"";
    AppendHex(Text, Partial.Path);
    Text += '"';
  }
  Text.append(",\"bytes\":").append(std::to_string(Partial.Bytes));
  Text.append(",\"decoded\":").append(std::to_string(Partial.Decoded));
  Text.append(",\"missing\":").append(std::to_string(Partial.Missing)).append("}");
}

// Empty text, or below a negative size, stands for a fact that is not known; a size of 0 is a real
// size and is written as 0.
TJson OrNull(const std::string& Text) { return Text.empty() ? TJson() : TJson(Text); }
TJson OrNull(int64_t Size) { return Size < 0 ? TJson() : TJson(Size); }

// ISO 8601 with the offset from UTC: 2026-12-15T14:30:05+01:00.
std::string IsoTime(const std::tm& Time) {
  char Text[32];
  const size_t N = std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S", &Time);
  const long Offset = Time.tm_gmtoff / 60;  // whole minutes
  // The sign is written by itself, so the minutes are made positive first: -12600 seconds give
  // -210 minutes, then '-', 210 / 60 = 3 and 210 % 60 = 30, written as -03:30.
  const long Minutes = Offset < 0 ? -Offset : Offset;
  std::snprintf(Text + N, sizeof Text - N, "%c%02ld:%02ld", Offset < 0 ? '-' : '+', Minutes / 60, Minutes % 60);
  return Text;
}

}  // namespace

TJsonReport::TJsonReport(TMainForm& Form, TConsoleOut& Out) : FForm(Form), FOut(Out) {
  Form.OnEntryJudged = [this](TObject*, const TEntryFacts& Entry) {
    // The head waits for the first entry because WriteHead reads LastRun, and BeginRun is called
    // before the run has started.
    if (!FHeadWritten) WriteHead();
    // {"name":...,["name_hex":...,]["name_truncated":true,]"offset":...,"ok":...,"reason":...,"proved":...,
    //  "method":...,"encrypted":...[,"witness":"central"][,"partial":{...}]}
    FEntry.assign(FAnyEntry ? ",{\"name\":" : "{\"name\":");
    AppendJsonString(FEntry, Entry.NameBytes);
    if (Entry.NameFailed || !IsUtf8(Entry.NameBytes)) {
      FEntry += ",\"name_hex\":\"";
      AppendHex(FEntry, Entry.NameBytes);
      FEntry += '"';
    }
    if (Entry.NameCut) FEntry += ",\"name_truncated\":true";
    FEntry.append(",\"offset\":").append(std::to_string(Entry.Offset));
    FEntry.append(",\"ok\":").append(Entry.OK ? "true" : "false");
    FEntry += ",\"reason\":";
    if (Entry.Reason)
      AppendJsonString(FEntry, Entry.Reason);
    else
      FEntry += "null";
    FEntry.append(",\"proved\":").append(Entry.Proved ? "true" : "false");
    FEntry += ",\"method\":";
    AppendJsonString(FEntry, MethodName(Entry.Method));
    FEntry += ",\"encrypted\":";
    AppendJsonString(FEntry, EncryptionName(Entry.Encryption));
    if (Entry.Witness) {
      FEntry += ",\"witness\":";
      AppendJsonString(FEntry, Entry.Witness);
    }
    if (Entry.Partial) AppendPartial(FEntry, *Entry.Partial);
    FEntry += '}';
    FOut.Write(FEntry);
    FOut.FlushIfDue();
    FAnyEntry = true;
  };
}

void TJsonReport::BeginRun() {
  FHeadWritten = false;
  FAnyEntry = false;
}

void TJsonReport::WriteHead() {
  const TRunFacts& Run = FForm.LastRun();
  TJson Object;
  PutName(Object, "input", Run.InputName);
  PutName(Object, "output", Run.OutputName);
  Object["started"] = IsoTime(Run.Started);
  FHeadWritten = true;
  std::string Head(1, '{');
  FOut.Write(Head.append(Members(Object)).append(",\"entries\":["));
}

void TJsonReport::EndRun(const std::optional<std::string>& Failure) {
  // A failed stream throws on each further write, so the object cannot be completed.
  if (FOut.Failed()) return;
  // A run that ended before its first entry has no head yet; without it the text below would close
  // an array and an object never opened.
  if (!FHeadWritten) WriteHead();
  const TRunFacts& Run = FForm.LastRun();
  TJson Object;
  Object["input_md5"] = OrNull(Run.InputMD5);
  Object["input_size"] = OrNull(Run.InputSize);
  Object["output_md5"] = OrNull(Run.OutputMD5);
  Object["output_size"] = OrNull(Run.OutputSize);
  Object["finished"] = Run.HasFinished ? TJson(IsoTime(Run.Finished)) : TJson();
  Object["found"] = FForm.EntriesReported();
  Object["found_ok"] = FForm.EntriesOK();
  Object["error"] = Failure ? TJson(*Failure) : TJson();
  // The bracket closes "entries", even when the array is empty. The flush lets a refused write
  // surface in this run and not in the next.
  FOut.Write("]," + Members(Object) + "}\n");
  FOut.Flush();
}

}  // namespace norvane::cli
