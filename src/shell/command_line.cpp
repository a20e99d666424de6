// The command line's options and the usage they print.
#include "shell/command_line.h"

namespace qnet {

// The test for a leading "--" has to come after the named options, or it would refuse --help and
// --batch as unknown.
CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  // Without arguments the defaults stand: kRun with no files, which starts a session at the
  // keyboard.
  if (argc < 2) return line;
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    line.action = CommandLine::Action::kHelp;
  } else if (first == "--version") {
    line.action = CommandLine::Action::kVersion;
  } else if (first == "--batch") {
    line.action = CommandLine::Action::kBatch;
    // Skips the program name and --batch itself: "qnet --batch a b" has argc 4 and gives a and b.
    // With argc 2 the range is empty, which the check below turns into a misuse.
    line.files.assign(argv + 2, argv + argc);
    if (line.files.empty()) {
      line.action = CommandLine::Action::kMisuse;
      line.complaint = "--batch needs a command file";
    }
  } else if (first.starts_with("--")) {
    // A single dash does not lead here: "-x" falls through to the last branch and is taken as a
    // file name.
    line.action = CommandLine::Action::kMisuse;
    line.complaint = "unknown option " + std::string(first);
  } else {
    line.files.emplace_back(first);
  }
  return line;
}

// The view is of a string literal, so it stays valid for the whole run.
std::string_view usage() {
  return "usage: qnet [command file]\n"
         "       qnet --batch command file...\n"
         "       qnet --help | --version\n"
         "\n"
         "qnet trains a small three-layer competitive network.  Its one-line commands\n"
         "are typed at the prompt or kept in a command file, whose commands run first.\n"
         "With --batch the command files run in turn without prompts and without\n"
         "standard input; the exit status is 1 when a command reported a failure.\n"
         "\n"
         "Environment:\n"
         "  QNET_THREADS=N         threads that evaluate a set (default: one a processor)\n"
         "  QNET_ENGINE=reference  the plain loops instead of the fast path\n"
         "  QNET_HISTORY=FILE      the typed lines kept between sessions\n"
         "                         (default ~/.qnet_history; empty: none kept)\n"
         "\n"
         "At the prompt C lists the menu screens, T the tutorial and h the help topics;\n"
         "man qnet tells the rest.  Companion programs: qnet-prep turns a CSV file into\n"
         "pattern files and a starter command file, qnet-plot draws learning curves\n"
         "and prototypes.\n";
}

}  // namespace qnet
