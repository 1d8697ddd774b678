// Runs the engine over one file and writes the rebuilt archive; prints one
// line per entry found, "OK" or "BAD", a tab and the name. For the tests that
// check rebuilt archives with real readers.

#include <cstdio>

#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "engine/Mendora.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  try {
    TMendora Engine(nullptr);
    Engine.OnFileFound = [](TObject*, const std::string& Name, bool OK) {
      std::printf("%s\t%s\n", OK ? "OK" : "BAD", Name.c_str());
    };
    TMemoryStream Input;
    Input.LoadFromFile(argv[1]);
    TFileStream Output(argv[2], fmCreate);
    Engine.Fix(&Input, &Output);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
    return 1;
  }
  return 0;
}
