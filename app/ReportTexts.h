#pragma once
// Every text that the main form writes to the log and the status line, and
// the empty-log message. Shown to users as they stand (typos included).

#include <cstdint>
#include <string>

inline constexpr const char* SSeparator = "--------------------------------------------------";  // 50 hyphens

// The introductory text: the banner (this, then the publisher notice), the
// separator, an empty line, then these lines.
inline constexpr const char* SBanner = "Norvane 1.0 ";
inline constexpr const char* SInfoLines[] = {
    "Click the Open button and select a corrupted zip or SFX zip file.",
    "Norvane will scan the content of the corrupted file and will try",
    "to extract to good files from the coruupted archive.",
    "Norvane will create a new archive with the same file",
    "name + _NRV.zip at the same folder as the original file.",
    "Check the log window after the fix for more details.",
};

// The report of a fix run, in the order of its lines; each text is followed
// by its value.
inline constexpr const char* SRunStarted = "Archive test and fix started: ";  // date and time
inline constexpr const char* SCorruptedName = "Corrupted file name: ";        // the input's full path
inline constexpr const char* SInputMD5 = "MD5: ";
inline constexpr const char* SInputSize = "File size: ";  // then the size and SBytes
inline constexpr const char* SBytes = " bytes";
inline constexpr const char* SFixedName = "Fixed file name: ";  // lines 7 and 13
inline constexpr const char* SFixedMD5 = "Fixed file MD5: ";
inline constexpr const char* SFixedSize = "Fixed file size: ";  // then the size and SBytes
inline constexpr const char* SRunFinished = "Archive test and fix finished: ";
inline constexpr const char* SLogCreated = "Log created with Norvane 1.0 - ";  // then the web address

// "%d of %d files were found OK": intact entries, then all entries found.
inline std::string EntriesFoundText(int64_t EntriesOK, int64_t EntriesReported) {
  return std::to_string(EntriesOK) + " of " + std::to_string(EntriesReported) + " files were found OK";
}

// An entry line: the name (or SNameMissing when a name check failed), then
// one of the verdicts, each beginning with a tab.
inline constexpr const char* SNameMissing = "??filename??";
inline constexpr const char* SEntryOK = "\t File is OK";
inline constexpr const char* SEntryCorrupted = "\t File is corrupted";
// After a name that the report shows cut short.
inline constexpr const char* SNameCut = "...";

inline constexpr const char* SStatusReady = "Norvane Ready";
inline constexpr const char* SStatusRunning = "Running...";
inline constexpr const char* SStatusFinished = "Process finished!";
inline constexpr const char* SStatusLogSaved = "Log saved as: ";

inline constexpr const char* SLogEmptyCaption = "Error";
inline constexpr const char* SLogEmpty = "Log is empty !, Open archive file first";
