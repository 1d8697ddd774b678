#pragma once
// The MD5 digest (RFC 1321) of a whole file, as text.

#include <atomic>
#include <cstdint>
#include <string>

// Gives the digest of every byte of FileName as 32 uppercase hexadecimal
// digits, in the byte order in which RFC 1321 prints a digest. The name is used
// as given. The file is opened for reading with "deny write" sharing, so nobody
// may write to it while it is hashed, and it is streamed through the hash in
// fixed-size chunks: memory use does not grow with the file.
// Throws EFOpenError ("Cannot open file "<full path>". <system text>") when the
// file cannot be opened, EReadError ("Stream read error") when a read fails
// after the open; no partial digest is ever returned.
// Done, when given, counts the bytes hashed so far (for another thread to watch).
std::string FileMD5(const std::string& FileName, std::atomic<int64_t>* Done = nullptr);

// The digest of the file open as Handle, read from its start to its end
// with pread (the descriptor's position stays). Throws EReadError; Stop,
// when given and set by another thread, ends the work early with EAbort.
std::string DescriptorMD5(int Handle, std::atomic<int64_t>* Done = nullptr, const std::atomic<bool>* Stop = nullptr);
