#include "app/OutputName.h"

std::string FixedFileName(const std::string& ChosenName) {
  // This platform's "/" ends a folder part just as "\" and ":" do; without it
  // a full stop in a folder name (/data/old.files/backup) would cut the name
  // there and put the archive in the folder above. Names are single-byte or
  // UTF-8 text, in which no byte of a multi-byte character is one of these.
  const size_t Last = ChosenName.find_last_of(".\\:/");
  if (Last != std::string::npos && ChosenName[Last] == '.') return ChosenName.substr(0, Last) + "_NRV.zip";
  return ChosenName + "_NRV.zip";
}
