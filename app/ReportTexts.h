#pragma once
// Every text that the main form writes to the log and the status line, and
// the empty-log message. Shown to users as they stand (typos included).

inline constexpr const char* SSeparator = "--------------------------------------------------";  // 50 hyphens

// The introductory text after the banner line (which the form builds from
// the publisher notice), the separator and an empty line.
inline constexpr const char* SInfoLines[] = {
    "Click the Open button and select a corrupted zip or SFX zip file.",
    "Norvane will scan the content of the corrupted file and will try",
    "to extract to good files from the coruupted archive.",
    "Norvane will create a new archive with the same file",
    "name + _NRV.zip at the same folder as the original file.",
    "Check the log window after the fix for more details.",
};

inline constexpr const char* SStatusReady = "Norvane Ready";
inline constexpr const char* SStatusRunning = "Running...";
inline constexpr const char* SStatusFinished = "Process finished!";
inline constexpr const char* SStatusLogSaved = "Log saved as: ";

inline constexpr const char* SLogEmptyCaption = "Error";
inline constexpr const char* SLogEmpty = "Log is empty !, Open archive file first";
