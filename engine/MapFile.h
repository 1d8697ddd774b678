#pragma once
// A partial recovery's map as a GNU ddrescue mapfile, so that ddrescuelog and
// the tools that read ddrescue's maps read it too: comment lines, the status
// line ("current_pos current_status current_pass"), then one line per range,
// "pos size status", positions and sizes in hexadecimal with 0x.
//
// Statuses: decoded is '+' (finished), missing is '-' (bad sector). ddrescue
// has no status for bytes that were read but may be wrong; unproved is '*'
// (non-trimmed): an area that failed as a whole and whose good and bad parts
// have not been told apart, which is what an unproved range is. The status
// line says '+' (finished): recovery is over.

#include <string>

#include "engine/PartialMap.h"
#include "engine/PartialRecovery.h"

// The mapfile's text. Comments name the program and the entry, and say how
// the part after the last gap was placed.
std::string MapFileText(const TPartialResult& Result, const std::string& EntryName);
