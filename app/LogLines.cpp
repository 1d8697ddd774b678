#include "app/LogLines.h"

#include "base/FileStream.h"

void TLogLines::Add(const std::string& Line) {
  FLines.push_back(Line);
  if (OnChange) OnChange(this, TLogChange::lcAdded, FLines.back());
}

void TLogLines::Clear() {
  FLines.clear();
  if (OnChange) OnChange(this, TLogChange::lcCleared, std::string());
}

std::string TLogLines::Text(const std::string& LineBreak) const {
  size_t Length = 0;
  for (const std::string& Line : FLines) Length += Line.size() + LineBreak.size();
  std::string Whole;
  Whole.reserve(Length);
  for (const std::string& Line : FLines) {
    Whole += Line;
    Whole += LineBreak;
  }
  return Whole;
}

void TLogLines::SaveToFile(const std::string& FileName) const {
  // The text is built first and written in one piece, so the file is held
  // only for the write itself.
  const std::string Whole = Text("\r\n");
  TFileStream File(FileName, fmCreate);
  File.WriteBuffer(Whole.data(), static_cast<int64_t>(Whole.size()));
}
