/*
 * Turns argv into a TFixCommandLine: the files and options of a run, a request for help or the
 * version, or the text of a usage error. ParseFixCommandLine has getopt_long match the arguments
 * against kLongOptions, and the value it returns picks the case that fills in the result. Help,
 * version and the first error return at once, so what follows them is not looked at. getopt_long
 * keeps its place in global variables, so two parses must not run at the same time.
 */
#include "cli/CommandLine.h"

#include <getopt.h>

namespace norvane::cli {

const char* const SFixUsage =
    "Usage: nrv-fix [OPTION]... FILE...\n"
    "Salvages the intact entries of each damaged ZIP archive or self-extracting\n"
    "ZIP program FILE into a new archive beside it, named after it with its\n"
    "extension replaced by _NRV.zip, and writes the report to standard output.\n"
    "Each entry is proved by decompressing it and checking its CRC-32 and sizes;\n"
    "what cannot be decoded is judged by its structure. FILE - is standard input.\n"
    "\n"
    "  -o, --output PATH  write the new archive into PATH when it is a folder,\n"
    "                     otherwise under the name PATH (one FILE only); needed\n"
    "                     for standard input and pipes\n"
    "      --json         instead of the report, one JSON object per FILE, one a line\n"
    "  -q, --quiet        no report; failures still go to standard error\n"
    "      --structural   judge entries by their structure alone, as the window does\n"
    "      --deep         prove entries by decoding them (the default)\n"
    "      --partial DIR  write what can be read of each entry found but not kept\n"
    "                     into folder DIR, with a map of its byte ranges beside\n"
    "                     it (NAME.map, as GNU ddrescue writes them); with more\n"
    "                     than one FILE, into DIR/<FILE's name>/\n"
    "      --log FILE     save the last run's report to FILE (lines end in CR LF)\n"
    "      --password-file FILE\n"
    "                     open encrypted entries (ZipCrypto, WinZip AES) with the\n"
    "                     password on the first line of FILE; without it the\n"
    "                     environment variable NRV_PASSWORD is used, if set\n"
    "      --help         show this text and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "An earlier archive of the same name is replaced only when a run succeeds.\n"
    "Exit status: 0 when every run finished, 1 when any failed, 2 for a usage error.\n";

namespace {

// Values getopt_long returns for the options that have no short form.
enum : int { kOptDeep = 256, kOptStructural, kOptLog, kOptJson, kOptHelp, kOptVersion, kOptPasswordFile, kOptPartial };
// getopt_long's answers for a file (with "-" leading the option string), and
// for an option whose value is missing (with ":" after it).
constexpr int kFileArgument = 1;
constexpr int kMissingValue = ':';

// With a null flag pointer, getopt_long returns the last column. Options with a short form give
// its letter, so both spellings reach one case; the others give numbers from 256 up, which no
// character can equal. The row of nulls ends the table for getopt_long and for the loop in
// RefusedOption.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, kOptJson},
    {"deep", no_argument, nullptr, kOptDeep},
    {"structural", no_argument, nullptr, kOptStructural},
    {"log", required_argument, nullptr, kOptLog},
    {"password-file", required_argument, nullptr, kOptPasswordFile},
    {"partial", required_argument, nullptr, kOptPartial},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// Starts from a fresh result, so files and options gathered before the error are dropped.
TFixCommandLine UsageError(std::string Text) {
  TFixCommandLine Result;
  Result.Command = TFixCommand::fcUsageError;
  Result.Error = std::move(Text);
  return Result;
}

// What getopt_long refused: Code is its optopt, Last the argument it read last.
std::string RefusedOption(int Code, const char* Last) {
  if (Code == 0) return std::string("unknown option '") + Last + "'";  // a long one, or an ambiguous abbreviation
  // A known option is refused only for a value it does not take: --json=1 leaves kOptJson in
  // optopt, which is found here and named. For -x nothing in the table matches, and the letter
  // itself is reported.
  for (const option* O = kLongOptions; O->name != nullptr; ++O)
    if (O->val == Code) return std::string("option '--") + O->name + "' takes no value";
  return std::string("unknown option '-") + char(Code) + "'";
}

}  // namespace

TFixCommandLine ParseFixCommandLine(int argc, char** argv) {
  TFixCommandLine Result;
  opterr = 0;  // the messages are ours
  // An earlier parse leaves optind behind its last argument; 1 starts again just after the
  // program's name.
  optind = 1;
  // "-": files come back in place, whatever POSIXLY_CORRECT says, so options
  // may follow them as before.
  for (int Option; (Option = getopt_long(argc, argv, "-:o:q", kLongOptions, nullptr)) != -1;) {
    switch (Option) {
      case kFileArgument:
        // A lone "-" arrives here too, as getopt_long does not count it as an option.
        Result.Files.push_back(optarg);
        break;
      case 'o':
        // getopt_long accepts --output= as having a value, though an empty one, so that case is
        // caught here rather than under kMissingValue. The other options that take a value do the
        // same.
        if (*optarg == '\0') return UsageError("option '--output' needs a path");
        Result.OutputPath = optarg;
        break;
      case 'q':
        Result.Quiet = true;
        break;
      case kOptJson:
        Result.Json = true;
        break;
      case kOptDeep:
        // This and --structural set the same field, so the later one on the command line wins.
        Result.Judge = TJudge::jdDeep;
        break;
      case kOptStructural:
        Result.Judge = TJudge::jdStructure;
        break;
      case kOptLog:
        if (*optarg == '\0') return UsageError("option '--log' needs a file name");
        Result.LogFile = optarg;
        break;
      case kOptPasswordFile:
        if (*optarg == '\0') return UsageError("option '--password-file' needs a file name");
        Result.PasswordFile = optarg;
        break;
      case kOptPartial:
        if (*optarg == '\0') return UsageError("option '--partial' needs a folder");
        Result.PartialFolder = optarg;
        break;
      case kOptHelp:
        // Returns before the check for files, so --help needs none.
        Result.Command = TFixCommand::fcHelp;
        return Result;
      case kOptVersion:
        Result.Command = TFixCommand::fcVersion;
        return Result;
      case kMissingValue:
        // optopt holds the table value of the option whose value is missing. Four options take
        // one, so after these three tests only --output, or -o, is left.
        if (optopt == kOptLog) return UsageError("option '--log' needs a file name");
        if (optopt == kOptPasswordFile) return UsageError("option '--password-file' needs a file name");
        if (optopt == kOptPartial) return UsageError("option '--partial' needs a folder");
        return UsageError("option '--output' needs a path");
      default:
        // optind already points past a refused long option, so the argument before it is the one
        // to quote. For a short option RefusedOption uses the letter and ignores this argument.
        return UsageError(RefusedOption(optopt, argv[optind - 1]));
    }
  }
  // Whatever follows "--" is a file even with a leading dash: "-- -q" names a file called -q.
  for (int i = optind; i < argc; ++i) Result.Files.push_back(argv[i]);  // after "--"
  if (Result.Files.empty()) return UsageError("no file given");
  return Result;
}

}  // namespace norvane::cli
