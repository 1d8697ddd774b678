#pragma once
// The name of the rebuilt archive, derived from the chosen input's name.

#include <string>

// The part before the last '.' followed by "_NRV.zip" when that full stop
// comes after every '/', '\' and ':'; otherwise the whole name followed by
// "_NRV.zip". So the archive always lands in the input's folder, and its name
// never equals the input's (/data/old.files/backup gives
// /data/old.files/backup_NRV.zip).
std::string FixedFileName(const std::string& ChosenName);
