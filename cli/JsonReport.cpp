#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;  // members in the order written

namespace {

bool IsUtf8(std::string_view Text) {
  try {
    (void)TJson(std::string(Text)).dump();  // the strict dump refuses invalid UTF-8
    return true;
  } catch (const TJson::type_error&) {
    return false;
  }
}

std::string Hex(std::string_view Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(2 * Bytes.size());
  for (const char C : Bytes) {
    const auto B = static_cast<unsigned char>(C);
    Text += {kDigits[B >> 4], kDigits[B & 15]};
  }
  return Text;
}

void PutName(TJson& Object, const std::string& Key, std::string_view Name, bool AlwaysHex = false) {
  Object[Key] = std::string(Name);
  if (AlwaysHex || !IsUtf8(Name)) Object[Key + "_hex"] = Hex(Name);
}

// Compact, and with U+FFFD for bytes that are not UTF-8 (names carry their
// bytes in a "_hex" member beside).
std::string Dump(const TJson& Value) { return Value.dump(-1, ' ', false, TJson::error_handler_t::replace); }

// The members of Object without its braces.
std::string Members(const TJson& Object) {
  const std::string Text = Dump(Object);
  return Text.substr(1, Text.size() - 2);
}

TJson OrNull(const std::string& Text) { return Text.empty() ? TJson() : TJson(Text); }
TJson OrNull(int64_t Size) { return Size < 0 ? TJson() : TJson(Size); }

// ISO 8601 with the offset from UTC: 2026-12-15T14:30:05+01:00.
std::string IsoTime(const std::tm& Time) {
  char Text[32];
  const size_t N = std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S", &Time);
  const long Offset = Time.tm_gmtoff / 60;  // whole minutes
  const long Minutes = Offset < 0 ? -Offset : Offset;
  std::snprintf(Text + N, sizeof Text - N, "%c%02ld:%02ld", Offset < 0 ? '-' : '+', Minutes / 60, Minutes % 60);
  return Text;
}

}  // namespace

TJsonReport::TJsonReport(TMainForm& Form, TConsoleOut& Out) : FForm(Form), FOut(Out) {
  Form.OnEntryJudged = [this](TObject*, const TEntryFacts& Entry) {
    if (!FHeadWritten) WriteHead();
    TJson Object;
    PutName(Object, "name", Entry.NameBytes, Entry.NameFailed);
    if (Entry.NameCut) Object["name_truncated"] = true;
    Object["offset"] = Entry.Offset;
    Object["ok"] = Entry.OK;
    Object["reason"] = Entry.Reason ? TJson(Entry.Reason) : TJson();
    Object["proved"] = Entry.Proved;
    FOut.Write(FAnyEntry ? "," : "");
    FOut.Write(Dump(Object));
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
  if (FOut.Failed()) return;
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
  FOut.Write("]," + Members(Object) + "}\n");
  FOut.Flush();
}
