/*
 * Holds the help texts as constant arrays of string pieces and prints the one asked for through
 * print_pieces. There are two ways in: show_topic picks a numbered topic by its position in
 * kTopics, and show_format_help looks up a letter in kFormatHelps. Both tables hold spans over the
 * arrays, so no text is copied and a text can grow without a count being changed. The texts
 * describe commands, keys and output of the rest of the program, and refer to each other by topic
 * number, so a change in either has to be carried over by hand.
 */
#include "help/help.h"

#include <span>

#include "core/state.h"
#include "help/menus.h"

namespace qnet {
namespace {

using Lines = std::span<const char* const>;

// Topic 1. Each element is one piece, nearly always one screen line with its own newline. The
// comma after each piece matters: without it the compiler joins two neighbouring literals into one
// piece, with no error. The sentence about "these four lines" counts the sample lines f b, f c, f
// e and f i above it, so adding or removing a sample means rewording it.
constexpr const char* kUnderstandingTheMenus[] = {
    "Understanding the Menus\n\n",
    "This program shows long output one page at a time, in the manner of the\n",
    "more pager.  When a page is full it stops with the prompt\n",
    "\n",
    "More?\n",
    "\n",
    "and waits for one key:\n",
    "\n",
    "  the space bar          shows one more page,\n",
    "  the carriage return    (the Enter key) shows one more line,\n",
    "  Ctrl-D                 shows half a page more,\n",
    "  c                      goes on to the end without stopping again,\n",
    "  q                      in most cases stops the output.\n",
    "\n",
    "There is no way to scroll backwards from within the program; use the\n",
    "scrolling of your terminal window to see what has gone by.  The prompt\n",
    "comes only while the program both reads from and writes to a terminal.\n",
    "The page length is set with f P; f P 0 turns paging off.\n",
    "\n",
    "At a terminal the arrow keys, Home, End, Backspace and Delete edit a line\n",
    "before Enter, and Up and Down bring back the lines typed before.\n",
    "\n",
    "Instead of a mouse and windows there are menus.  Each capital letter in\n",
    "the command prompt, and the ?, typed at the prompt shows a menu screen\n",
    "(at a terminal the key acts at once, without Enter); C tells what each\n",
    "screen holds.  Typing F, for example, shows the format menu, which\n",
    "begins like this:\n",
    "\n",
    "f b -         ring the bell when training is finished; {+-}\n",
    "f c +         make a copy of screen i/o on the file copy; {+-}\n",
    "f e -         echo input; {+-}\n",
    "f i r         format for reading input and output patterns; {cr}         h fi\n\n",
    "plus there is more that has been deleted but these four lines show enough.\n",
    "\n",
    "Each line has three columns.  The left column is the command with its\n",
    "current value: f b - means that the bell is off.  The middle column says\n",
    "what the command does.  At the right, within { and }, are the values the\n",
    "command accepts: for f b these are + (on) and - (off).  Where a code such\n",
    "as h fi stands at the end of a line, typing that code explains the\n",
    "values: h f i (or h fi) tells what c and r mean.\n",
    "\n",
    "To change a setting, type the left column with the new value: f b +\n",
    "turns the bell on.  One f line may change several settings: f b+ e+\n",
    "turns on both the bell and the echo of input.\n",
    "\n",
    "A range of numbers is written with brackets and parentheses.  A bracket\n",
    "includes the number beside it and a parenthesis excludes it, so [0..1)\n",
    "includes 0 and excludes 1, and [0..inf) means 0 or any larger number.\n",
    "\n",
    "A word within < and > stands for a value that you type in its place.\n",
    "The learning rates, for example, are set with the command\n",
    "\n",
    "e <real1> <real2>\n",
    "\n",
    "where <real1> and <real2> stand for two real numbers, and the weights\n",
    "menu (W) has the line\n",
    "\n",
    "sw <filename>    save weights to <filename>\n",
    "\n",
    "where <filename> stands for the name of a file.  To set the upper\n",
    "learning rate to 0 and the lower one to 0.7 you type\n",
    "\n",
    "e 0 0.7\n\n",
};

constexpr const char* kClassificationData[] = {
    "Training data belong in one file and test data in another.  For a\n",
    "problem with four inputs and three classes a data file looks like this:\n",
    "\n",
    "0.4  0.3   0.33 0.21    1  * this is a class 1 pattern\n",
    "0.55 0.32 -0.09 0.20    2  * this is a class 2 pattern\n",
    "0.11 0.23 -0.97 0.45    3  * this is a class 3 pattern\n\n",
    "The first four numbers of a pattern are its input values and the last\n",
    "one is its class number, from 1 to the number of output units.  Blanks\n",
    "separate the numbers; how many does not matter.  A pattern may run over\n",
    "several lines; start every pattern on a new line, as here, to keep the\n",
    "file easy to read (the program itself does not require it).  A * begins\n",
    "a comment that runs to the end of its line.  Topic 5 tells how to set\n",
    "the problem type to classification and read the file.\n",
    "\n",
    "The patterns can also be typed in as part of a command, between braces\n",
    "(topic 5), but that is advisable only for very small sets.\n",
};

// Topic 3. Each sample row has six numbers, five inputs and one answer, to agree with the
// sentences before and after it. The general rules for data files are not repeated here but left
// to topic 2, so a change to them there applies to this text too.
constexpr const char* kFunctionApproximationData[] = {
    "For function approximation each pattern holds its input values followed\n",
    "by the values the network should answer, one for each output unit.  With\n",
    "five inputs and one output a data file looks like this:\n",
    "\n",
    "  -1.588   -1.650     0.365     0.188     0.962   -1.543\n",
    "  -1.182   -0.926     0.992     0.188     1.140   -1.372\n",
    "  -2.650   -1.650     3.501     0.188    -0.566   -1.201\n\n",
    "The first five numbers of each line are the input and the last one is\n",
    "the answer.  The rules of topic 2 hold here too: training data in one\n",
    "file and test data in another, a pattern may run over several lines,\n",
    "and * begins a comment.\n",
};

// Topic 4. In m 4 3 2 the order is input, hidden, output. The later example 4-5-2 changes only the
// hidden units, which shows that the patterns are lost even when they would still fit the new
// network.
constexpr const char* kMakingANetwork[] = {
    "A network with four inputs, three hidden layer units and two output\n",
    "units is made with the command\n",
    "\n",
    "m 4 3 2\n\n",
    "The first number is the number of input units, the last the number of\n",
    "output units, and the one between them the number of hidden (middle)\n",
    "units, which compete for each pattern.  The N menu shows the network\n",
    "that has been made.\n",
    "\n",
    "There is no way to know ahead of time how many hidden units a problem\n",
    "needs; try a few sizes and compare how well each one learns.\n",
    "\n",
    "The patterns are kept with the network, so making a new network (one of\n",
    "another size such as 4-5-2, say) after the patterns have been read loses\n",
    "them: read them again after the new m command.\n",
};

// Topic 5. The order of the paragraphs is the order in which the commands are to be typed: the
// problem type, the network of topic 4, then rt and tf. The remarks beside the commands begin with
// *, the comment sign explained in topic 2.
constexpr const char* kReadingTheData[] = {
    "For a classification problem the problem type must be set first:\n",
    "\n",
    "f p c   * the problem type is classification\n\n",
    "For function approximation the default problem type, g for general,\n",
    "serves and nothing needs to be set.  Make the network first (topic 4),\n",
    "since the patterns are read into it.  The training set is read from its\n",
    "file with\n",
    "\n",
    "rt train   * rt is for read training\n\n\n",
    "and a test set, if you have one, with\n",
    "\n",
    "tf test    * tf is for test file\n\n\n",
    "Each command prints the number of patterns that it has read.  The\n",
    "patterns may also follow the command directly, between braces, as in\n",
    "rt { 0.4 0.3 0.33 0.21 1 }; the P menu lists the pattern commands.\n",
    "For other ways to read in data see the manual.\n\n",
};

// Topic 6. A sample status line has seven columns: the pass, three for the training set and three
// for the test set. At pass 20 the training set has 70.19 % right within the tolerance, 73.08 %
// right by the maximum value and an error of 0.38548; 77.88 %, 77.88 % and 0.38063 are the test
// set's. The bare percent signs mean that the pieces must be printed as plain text and not used as
// a printf format.
constexpr const char* kRunningTheProgram[] = {
    "\n",
    "Set the weights to small random values with\n",
    "\n",
    "ci   * ci for clear and initialize\n",
    "\n",
    "The seed of the random numbers is set with s and their range with\n",
    "ci <real>; the M menu shows both.  Typing r and a carriage return, or\n",
    "Ctrl-R at a terminal, runs the training for up to 100 passes through\n",
    "the training set.  Every 10 passes a status line is printed for the\n",
    "training set and, when there is one, for the test set, for example:\n",
    "\n",
    "   10     49.04 %  49.04 % 0.47063      62.50 %  62.50 % 0.38221 \n",
    "   20     70.19 %  73.08 % 0.38548      77.88 %  77.88 % 0.38063 \n",
    "   30     76.92 %  76.92 % 0.34943      77.88 %  80.77 % 0.33282 \n",
    "\n",
    "The first column is the iteration (pass) number.  The next three are\n",
    "for the training set: the percentage of patterns right within the\n",
    "tolerance, the percentage right by the maximum value (the largest output\n",
    "is the pattern's class; shown for classification problems only), and\n",
    "the absolute error per output unit (not the RMS error).  The last three\n",
    "columns are the same for the test set.  The run stops early, with DONE\n",
    "at the end of its last status line, once every training pattern is right\n",
    "within the tolerance.  r <int1> <int2> runs <int1> passes with a status\n",
    "line every <int2> passes.\n",
    "\n",
};

// Topic 7. The quoted message about taking commands from stdin is split over two pieces, so a
// search for the whole phrase does not find it here; it needs changing along with the message
// itself.
constexpr const char* kCommandFiles[] = {
    "\n",
    "The commands that set up a problem (the formats, the network, reading\n",
    "the patterns, the seeds) are best kept in a file, one command per line,\n",
    "written just as you would type them.  Name that file when you start the\n",
    "program and it carries out the file's commands before it takes any from\n",
    "the keyboard.  For a file named xor the program is started with\n",
    "\n",
    "qnet xor\n",
    "\n",
    "When the file has no q command, the program prints \"taking commands\n",
    "from stdin now\" at its end and shows the prompt, and you go on typing.\n",
    "\n",
};

// Topic 8. Three ways of stopping are kept apart: the escape key lets the pass under way finish,
// Ctrl-C breaks off whatever is running and returns to the prompt, and only q or the end of piped
// input ends the program.
constexpr const char* kQuitting[] = {
    "In DOS and UNIX type `q' at the command line prompt.\n\n",
    "In DOS you can hit the escape key to stop a training run.\n\n",
    "Here too the escape key stops a training run when the program reads\n",
    "from a terminal: the pass under way is finished and the prompt returns.\n",
    "\n",
    "Ctrl-C stops anything the program is doing (a training run, a listing,\n",
    "a command file) and returns to the command prompt; it does not end the\n",
    "program, and whatever was done before it stays done.  When the commands\n",
    "come from a pipe rather than the keyboard, the end of that input ends\n",
    "the program as q does.\n",
};

// The position fixes the topic number, counted from 1. The texts cite topics 2, 4 and 5 by number,
// so new topics belong at the end; one put in earlier would shift those references.
constexpr Lines kTopics[] = {
    kUnderstandingTheMenus, kClassificationData, kFunctionApproximationData,
    kMakingANetwork,        kReadingTheData,     kRunningTheProgram,
    kCommandFiles,          kQuitting,
};

// Reached by the capital B. The small b is a different setting, the bell of topic 1.
constexpr const char* kBreakPositionsHelp[] = {
    "B <int1> <int2> ... <inti> ... <int20> puts a carriage return\n",
    "          after each <inti> values when the output format is real\n",
    "          and inserts a blank after each <inti> value if the\n",
    "          format is condensed.\n\n",
};

// This is the text that topic 1 points to with h f i, as its example of a code at the end of a
// menu line.
constexpr const char* kInputFormatHelp[] = {
    "i c will read pattern values using compressed format.\n",
    "i r will read pattern values as reals.\n\n",
};

constexpr const char* kOutputFormatHelp[] = {
    "o a will write node values as analog compressed.\n",
    "o c will write node values as compressed.\n",
    "o e will write node values with e notation.\n",
    "o r will write node values as real.\n\n",
};

// Reached by the small p; the capital P sets the page length in topic 1. Topic 5 uses both values
// described here, c for classification and g as the default.
constexpr const char* kProblemTypeHelp[] = {
    "p c will read patterns in the classification format.\n",
    "p g will accept general patterns.\n\n",
};

// Pairs a setting's letter with its text. The span only refers to the text, so the array behind it
// must outlive the entry, as the constants above do.
struct FormatHelp {
  char letter;
  Lines lines;
};

// A letter should stand here once: the search does not stop at a match, so a second entry with the
// same letter would be printed as well, in table order.
constexpr FormatHelp kFormatHelps[] = {
    {'B', kBreakPositionsHelp},
    {'i', kInputFormatHelp},
    {'o', kOutputFormatHelp},
    {'p', kProblemTypeHelp},
};

}  // namespace

// The topic must be from 1 to 8, which the caller has to ensure, as the index is not checked here.
// Topic 5, for example, takes kTopics[4], kReadingTheData.
void show_topic(State& state, int topic) {
  print_pieces(state, kTopics[topic - 1]);
}

// Returns whether the letter has a text; for an unknown letter it prints nothing and returns
// false, which leaves the answer to the caller.
bool show_format_help(State& state, int letter) {
  bool known = false;
  for (const FormatHelp& help : kFormatHelps) {
    // The comparison is exact, with no folding of case: 'B' finds the break positions while 'b'
    // finds nothing.
    if (help.letter != letter) continue;
    print_pieces(state, help.lines);
    known = true;
  }
  return known;
}

}  // namespace qnet
