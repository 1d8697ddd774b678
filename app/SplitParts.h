#pragma once
// Split archives: the parts that make one archive, in order, and their bytes
// joined into one image. Info-ZIP and WinRAR write NAME.z01, NAME.z02, ...
// and last NAME.zip; 7-Zip writes volumes NAME.zip.001, NAME.zip.002, ...
// A part that is missing leaves a gap in the numbering: it is left out, and
// only the entries that touch it are lost.

#include <memory>
#include <string>
#include <vector>

#include "base/FileStream.h"

// The parts of the split archive that InputName names, in order: NAME.zip
// with NAME.z01 beside it; NAME.zip.001 (or NAME.zip when it does not exist
// and NAME.zip.001 does) for 7-Zip volumes. Empty when InputName is no split
// archive, or its only part. Looks at the folder's names only.
std::vector<std::string> SplitParts(const std::string& InputName);

// A new anonymous file holding the parts' bytes, one after the other, ready
// to be mapped. Each part is opened while no one may write to it. Throws
// EFOpenError for a part that cannot be opened, EReadError or EWriteError
// when copying fails.
std::unique_ptr<TFileStream> JoinParts(const std::vector<std::string>& Parts);
