#pragma once
// An entry's name, as its bytes stand in the archive, made into a relative
// path that stays inside a folder: parts are split at '/', and empty parts,
// "." and ".." are dropped (so no absolute path and no way up); control
// bytes (0x00-0x1F, 0x7F, and the C1 controls as UTF-8 encodes them) become
// '_', as they would confuse a terminal or end a line; every other byte is
// kept as it is, for the file system takes it. A part is cut to kMaxPart
// bytes, leaving room under the file system's 255 for a collision's suffix
// and ".map"; parts past kMaxDepth are joined to the last with '_'.

#include <string>
#include <vector>

inline constexpr size_t kMaxPart = 200;
inline constexpr size_t kMaxDepth = 32;

// The parts of the relative path; empty when nothing of the name is left.
std::vector<std::string> SafeRelativePath(const std::string& NameBytes);
