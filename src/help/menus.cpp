/*
 * Prints the help screens, which mix fixed text with current values from state.settings and
 * state.network. show_menu maps a letter to a screen: wholly fixed text is kept as arrays that go
 * through print_pieces, while screens with live values are functions that build their lines from
 * several console calls. list_settings is the compact counterpart, with the main settings in one
 * listing. Small helpers for the network shape, the seeds and the break positions leave their line
 * open, so the caller has to write the newline that ends it.
 */
#include "help/menus.h"

#include <cstddef>

#include "core/state.h"
#include "learn/report.h"

// Every quoted piece is its own page_out call and no result is consulted: a
// q at "More?" drops only the rest of that piece and the screen goes on.

namespace qnet {
namespace {

void show_algorithm_screen(State& state) {
  Console& console = state.console;
  const Settings& settings = state.settings;
  console.page_out("\nAlgorithm Parameters\n\n");
  // The left-hand pieces come to 15 columns so that the descriptions line up: a tolerance of 0.1
  // gives "t 0.100" and eight blanks, and two rates below 10 give "e 0.100 0.100" and two.
  console.page_outf("t %4.3f        ", double(settings.tolerance));
  console.page_out("tolerance/unit for successful learning; (0..1)\n");
  console.page_outf("e %5.3f %5.3f  ", double(settings.upper_eta), double(settings.lower_eta));
  console.page_out("upper level eta and lower level eta; [0..inf)\n");
  console.page_out("\n");
}

// The letters listed here must stay in step with the cases of show_menu; one without a case there
// ends in its "not a screen item" failure.
constexpr const char* kCommandGroupsScreen[] = {
    "\nScreen     Includes Information and Parameters on:\n\n",
    "  A        algorithm parameters (tolerance and learning rates)\n",
    "  C        this listing of major command groups\n",
    "  F        formats: patterns, output, paging, copying screen i/o\n",
    "  M        miscellaneous commands: shell escape, seed values, clear,\n",
    "           clear and initialize, quit\n",
    "  N        making a network, listing network unit values\n",
    "  P        pattern commands: reading patterns, testing patterns,\n",
    "  T        a short tutorial\n",
    "  W        weight commands: listing, saving, restoring, set bias unit weights\n",
    "  ?        a compact listing of everything\n",
    "\n",
};

void print_break_positions(State& state) {
  const auto& entry = state.settings.break_positions;
  // Entry 0 is left out of the listing. With one entry or none the loop prints nothing, and the
  // caller's line simply ends there.
  for (std::size_t k = 1; k < entry.size(); ++k)
    state.console.page_outf(" %1d", entry[k]);
}

// Left-hand pieces fill 14 columns: four for the command, then the value and its padding, nine
// blanks after a single character, eight after %2d and five after %5.2f. Keep the sum when
// changing a format. A value wider than its field, such as 100 lines per page, pushes its
// description to the right.
void show_format_screen(State& state) {
  Console& console = state.console;
  const Settings& settings = state.settings;
  console.page_out("\nThe Format Command (f)\n\n");
  console.page_outf("f b %c         ", settings.bell);
  console.page_out("ring the bell when training is finished; {+-}\n");
  console.page_outf("f c %c         ", settings.copy_switch);
  console.page_out("make a copy of screen i/o on the file copy; {+-}\n");
  console.page_outf("f e %c         ", settings.echo);
  console.page_out("echo input; {+-}\n");
  console.page_outf("f i %c         ", settings.input_format);
  console.page_out("format for reading input and output patterns; {cr}         h fi\n");
  console.page_outf("f o %c         ", settings.output_format);
  console.page_out("format for outputing network's unit values; {acer}         h fo\n");
  console.page_outf("f P %2d        ", settings.lines_per_page);
  console.page_out("lines per page; 0 = no paging; [0..inf)\n");
  // The line before shows the page length now in force; this one shows how to type a new one.
  console.page_out("f P <int>     ");
  console.page_out("lines per page; 0 = no paging; [0..inf)\n");
  console.page_outf("f p %c         ", settings.problem_type);
  console.page_out("problem type; {cg}                                         h fp\n");
  console.page_outf("f R %c         ", settings.running_message);
  console.page_out("print the \"running . . .\" message; {+-}\n");
  console.page_outf("f s %c         ", settings.summary);
  console.page_out("summarize learning status while running; {+-}\n");
  console.page_outf("f x %5.2f     ", double(settings.x_value));
  console.page_out("the value of x in patterns\n");
  console.page_out("f B ");
  print_break_positions(state);
  // The positions take as much room as there are entries, so the pointer to h fB goes on a line of
  // its own, moved to the right by blanks.
  console.page_out("\n                            ");
  console.page_out("                                             h fB\n");
  console.page_out("\n");
}

void show_miscellaneous_screen(State& state) {
  Console& console = state.console;
  const Settings& settings = state.settings;
  console.page_out("\nMiscellaneous Commands\n\n");
  // With no shell command stored the line is left out altogether, whereas list_settings prints its
  // "!" line even then.
  if (!settings.shell_command.empty()) {
    console.page_out("!               ");
    console.page_out(settings.shell_command);
    console.page_out("\n");
  }
  console.page_out("! <string>      pass <string> to the operating system\n\n");
  console.page_out("q               q by itself quits the program\n\n");
  console.page_out("c               clear the network weights\n");
  console.page_out("ci              same as c except the weights are initialized to\n");
  // One value gives both ends of the range, and the minus sign is part of the text: an init_range
  // of 0.5 prints as "between -0.50 and 0.50".
  console.page_outf("                between -%4.2f ", double(settings.init_range));
  console.page_outf("and %4.2f\n", double(settings.init_range));
  console.page_out("ci <real>       same as ci except the weights are initialized to\n");
  console.page_out("                between - <real> and + <real>\n\n");
  console.page_outf("r               run %d iterations", settings.run_passes);
  console.page_out(" and print a summary every\n");
  console.page_outf("                %d iterations\n", settings.print_rate);
  console.page_out("^R              same as r\n");
  console.page_out("r <int1> <int2> run <int1> iterations and print a summary every\n");
  console.page_out("                <int2> iterations\n");
  // The seed is printed twice: first padded to five places, so that "s" and the number with the
  // nine blanks after it fill the 16 columns of the command side, then unpadded in the
  // description. This is current_seed alone; the whole seed_list is printed by print_seed_list.
  console.page_outf("s %5d", settings.current_seed);
  console.page_outf("         random number seed: %1d\n", settings.current_seed);
  console.page_out("\n");
}

void print_total_weights(State& state) {
  // The cast makes the argument match %lld whatever integer type the network keeps the total in.
  state.console.page_outf("                 total weights: %lld\n",
                          static_cast<long long>(state.network.total_weights));
}

void show_network_screen(State& state) {
  Console& console = state.console;
  console.page_out("\nNetwork Information\n\n");
  // The shape comes without a newline, so the next call has to end the line before the total is
  // printed.
  print_network_shape(state);
  console.page_out("\n");
  print_total_weights(state);
  console.page_out("l <layer>        print the unit values in layer <layer>\n\n");
}

// The stored results of the training set, and of the test set when it has
// patterns.
void report_both_sets(State& state) {
  // The training set is reported without a look at its count, so report_set is also called when
  // that set holds no patterns.
  report_set(state, TRAINING_SET, true);
  if (state.set_stats.pattern_count(TEST_SET) > 0) report_set(state, TEST_SET, true);
}

// The letters after f p, f i and f o are fixed text, not the settings in force; those appear on
// the format screen. A format letter added to the program has to be added to the braces here and
// on that screen.
constexpr const char* kPatternCommands[] = {
    "\nPattern Related Commands\n\n",
    "f p g          the problem type; {gc}                             h fp\n",
    "f i r          format to input patterns; {cr}                     h fi\n",
    "f o r          format to output network values; {acer}            h fo\n\n",
    "rt {patterns}  reads the training patterns between { and }\n",
    "rt <filename>  read training patterns from <filename>\n",
    "tf {patterns}  reads the test set patterns between { and }\n",
    "tf <filename>  test file is <filename>\n\n",
    "p              list all training set pattern values\n",
    "pa             same as p\n",
    "p <pat. no.>   evaluate the training pattern\n",
    "p0             summarize training pattern learning\n\n",
    "t              list all test set pattern values\n",
    "ta             same as t\n",
    "t <pat. no.>   evaluate the test pattern\n",
    "t0             summarize test pattern learning\n\n",
    "o <int>        prints the target for training pattern <int>\n\n",
};

void show_pattern_screen(State& state) {
  print_pieces(state, kPatternCommands);
  report_both_sets(state);
  state.console.page_out("\n");
}

// The codes h1 to h8 match the digits that command_help accepts. A ninth topic needs that range
// widened too: until then h9 fails the test against '8' and brings up the command groups instead.
constexpr const char* kTutorialScreen[] = {
    "\nA Tutorial\n\n",
    "The following topics are designed to be read in the order listed.\n\n",
    "To get help on a topic type the code on the right at the prompt.\n\n",
    "Understanding the Menus                             h1\n",
    "Formatting Data for a Classification Problem        h2\n",
    "Formatting Data for Function Approximation          h3\n",
    "Making a Network                                    h4\n",
    "Reading the Data                                    h5\n",
    "Initializing the Network and Running the Program    h6\n",
    "Command Files                                       h7\n",
    "To Quit the Program                                 h8\n\n",
};

void show_weights_screen(State& state) {
  Console& console = state.console;
  const Settings& settings = state.settings;
  console.page_out("\nWeights Related Commands\n\n");
  console.page_out("rw               reads weights from the file ");
  console.page_out(settings.weights_file_name);
  console.page_out("\n");
  console.page_out("sw               saves weights to the file ");
  console.page_out(settings.weights_file_name);
  console.page_out("\n");
  console.page_out("rw <filename>    reads weights from <filename>\n");
  console.page_out("sw <filename>    save weights to <filename>\n");
  // The save time is printed as the plain number the network holds, with no conversion to a date.
  console.page_outf("                 last save at: %lld\n\n",
                    static_cast<long long>(state.network.last_save_at));
  console.page_out("w <layer> <unit> list weights leading into this unit\n\n");
  print_network_shape(state);
  console.page_out("\n");
  print_total_weights(state);
  console.page_out("\n");
}

}  // namespace

// Letters are matched by case, so 'a' does not bring up the screen of 'A'. An unknown letter is
// reported through page_failure and control returns to the caller as after any screen.
void show_menu(State& state, int letter) {
  switch (letter) {
    case 'A':
      show_algorithm_screen(state);
      return;
    case 'C':
      print_pieces(state, kCommandGroupsScreen);
      return;
    case 'F':
      show_format_screen(state);
      return;
    case 'M':
      show_miscellaneous_screen(state);
      return;
    case 'N':
      show_network_screen(state);
      return;
    case 'P':
      show_pattern_screen(state);
      return;
    case 'T':
      print_pieces(state, kTutorialScreen);
      return;
    case 'W':
      show_weights_screen(state);
      return;
    case '?':
      list_settings(state);
      return;
    default:
      state.console.page_failure(Failure::kOther, "not a screen item\n");
      return;
  }
}

// Most lines take the form of a command with its present values, such as "r 100 10", while facts
// that are no command follow a star. The order is fixed by the calls below, and the results of the
// pattern sets come last.
void list_settings(State& state) {
  Console& console = state.console;
  const Settings& settings = state.settings;
  // Leaves the line open on purpose: the weight total, the data file name and the seeds follow on
  // the same line.
  print_network_shape(state);
  console.page_outf(" * %lld weights; ", static_cast<long long>(state.network.total_weights));
  console.page_outf("data file = %s  ", settings.data_file_name.c_str());
  print_seed_list(state);
  console.page_out("\n");
  console.page_outf("r %1d %1d ", settings.run_passes, settings.print_rate);
  console.page_out("\n");
  console.page_outf("f b%c c%c e%c i%c", settings.bell, settings.copy_switch, settings.echo,
                    settings.input_format);
  console.page_outf(" o%c P %d p%c ", settings.output_format, settings.lines_per_page,
                    settings.problem_type);
  console.page_outf("R%c ", settings.running_message);
  console.page_outf(" s%c ", settings.summary);
  // The blank in "% f" reserves a place for the sign, so 0.5 prints as "x 0.500000" and -0.5 as
  // "x-0.500000".
  console.page_outf("x% f\n", double(settings.x_value));
  console.page_out("f B ");
  print_break_positions(state);
  console.page_out("\n");
  console.page_outf("! %s ", settings.shell_command.c_str());
  console.page_out("\n");
  // Five decimals here against three on the algorithm screen: a rate of 0.0004 shows as 0.00040
  // here and as 0.000 there.
  console.page_outf("e %7.5f %7.5f\n", double(settings.upper_eta), double(settings.lower_eta));
  console.page_outf("* last save at: %lld\n", static_cast<long long>(state.network.last_save_at));
  console.page_outf("rw %s\n", settings.weights_file_name.c_str());
  // Two decimals here against three on the algorithm screen, so a tolerance of 0.126 is listed as
  // 0.13.
  console.page_outf("t %4.2f\n", double(settings.tolerance));
  report_both_sets(state);
  console.page_out("\n");
}

// The span takes its length from the array passed in, so a line added to one of the tables above
// is printed with no count to adjust.
void print_pieces(State& state, std::span<const char* const> pieces) {
  for (const char* piece : pieces)
    state.console.page_out(piece);
}

// Layers are printed in stored order, each number with a blank before it: layers of 4, 3 and 2
// units give "m  4 3 2", with two blanks after the m. No newline follows.
void print_network_shape(State& state) {
  state.console.page_out("m ");
  for (const Layer& layer : state.network.layers)
    state.console.page_outf(" %1d", layer.unit_count);
}

// Prints every seed in the list on the open line, for example "s 7 12"; an empty list leaves just
// the "s".
void print_seed_list(State& state) {
  state.console.page_out("s");
  for (int seed : state.settings.seed_list)
    state.console.page_outf(" %1d", seed);
}

}  // namespace qnet
