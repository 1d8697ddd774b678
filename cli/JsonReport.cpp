#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;  // members in the order written

namespace {

bool IsUtf8(const std::string& Text) {
  try {
    (void)TJson(Text).dump();  // the strict dump refuses invalid UTF-8
    return true;
  } catch (const TJson::type_error&) {
    return false;
  }
}

std::string Hex(const std::string& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Text;
  for (unsigned char B : Bytes) Text += {kDigits[B >> 4], kDigits[B & 15]};
  return Text;
}

void PutName(TJson& Object, const std::string& Key, const std::string& Name) {
  Object[Key] = Name;
  if (!IsUtf8(Name)) Object[Key + "_hex"] = Hex(Name);
}

// Compact, and with U+FFFD for bytes that are not UTF-8 (names carry their
// bytes in a "_hex" member beside).
std::string Dump(const TJson& Value) { return Value.dump(-1, ' ', false, TJson::error_handler_t::replace); }

constexpr size_t kWriteSize = 64 * 1024;

void Write(std::FILE* Out, std::string& Text) {
  std::fwrite(Text.data(), 1, Text.size(), Out);
  Text.clear();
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

TJsonReport::TJsonReport(TMainForm& Form) : FForm(Form) {
  Form.OnEntryJudged = [this](TObject*, const TEntryReport& Report) {
    FEntries.push_back({std::string(Report.Filename), Report.Offset, Report.OK, Report.Proved,
                        Report.Reason ? std::optional<std::string>(Report.Reason) : std::nullopt});
  };
}

void TJsonReport::WriteRun(std::FILE* Out, const std::optional<std::string>& Failure) const {
  const TRunFacts& Run = FForm.LastRun();
  TJson Object;
  PutName(Object, "input", Run.InputName);
  Object["input_md5"] = OrNull(Run.InputMD5);
  Object["input_size"] = OrNull(Run.InputSize);
  PutName(Object, "output", Run.OutputName);
  Object["output_md5"] = OrNull(Run.OutputMD5);
  Object["output_size"] = OrNull(Run.OutputSize);
  Object["started"] = IsoTime(Run.Started);
  Object["finished"] = Run.HasFinished ? TJson(IsoTime(Run.Finished)) : TJson();
  Object["found"] = FForm.EntriesReported();
  Object["found_ok"] = FForm.EntriesOK();
  Object["error"] = Failure ? TJson(*Failure) : TJson();
  // The entries follow one by one, so that an archive of millions of
  // entries never stands in memory as one JSON tree.
  std::string Text = Dump(Object);
  Text.back() = ',';
  Text += "\"entries\":[";
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& E = FEntries[i];
    TJson Entry;
    PutName(Entry, "name", E.Name);
    Entry["offset"] = E.Offset;
    Entry["ok"] = E.OK;
    Entry["reason"] = E.Reason ? TJson(*E.Reason) : TJson();
    Entry["proved"] = E.Proved;
    if (i > 0) Text += ',';
    Text += Dump(Entry);
    if (Text.size() >= kWriteSize) Write(Out, Text);
  }
  Text += "]}\n";
  Write(Out, Text);
  std::fflush(Out);
}
