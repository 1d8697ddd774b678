// Runs the engine over one file and writes the rebuilt archive; prints one
// line per entry found, "OK" or "BAD", a tab and the name. With --deep the
// deep judge decides, and each line also gives, after another tab, the
// reason of a rejection ("-" for an intact entry) and "proved" or "unproved".
// For the tests that check rebuilt archives with real readers.

#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "engine/Mendora.h"

int main(int argc, char** argv) {
  const bool Deep = argc == 4 && std::strcmp(argv[1], "--deep") == 0;
  if (argc != 3 && !Deep) {
    std::fprintf(stderr, "usage: %s [--deep] INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  const char* InputName = argv[argc - 2];
  const char* OutputName = argv[argc - 1];
  try {
    TMendora Engine(nullptr);
    if (Deep) {
      Engine.Judge = TJudge::jdDeep;
      Engine.OnEntryJudged = [](TObject*, const TEntryReport& R) {
        std::printf("%s\t%.*s\t%s\t%s\n", R.OK ? "OK" : "BAD", static_cast<int>(R.Filename.size()),
                    R.Filename.data(), R.Reason ? R.Reason : "-", R.Proved ? "proved" : "unproved");
      };
    } else {
      Engine.OnFileFound = [](TObject*, const std::string& Name, bool OK) {
        std::printf("%s\t%s\n", OK ? "OK" : "BAD", Name.c_str());
      };
    }
    TMemoryStream Input;
    Input.LoadFromFile(InputName);
    TFileStream Output(OutputName, fmCreate);
    Engine.Fix(&Input, &Output);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
    return 1;
  }
  return 0;
}
