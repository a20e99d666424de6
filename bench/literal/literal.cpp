// A deliberately literal trainer, the yardstick of the benchmarks: records
// linked by pointers, each made on its own in creation order and walked in
// that order, every sum rounded to float after each addition, exactly as the
// plain design describes. It runs the sessions that the benchmarks time and
// no others: a command file of f p, m, rt, tf, t <tolerance>, s, ci, e, r,
// sw, q and comment lines, with pattern files of reals and class numbers.
// What it prints and saves must equal qnet's output for the same file, byte
// for byte; bench_sessions checks that before it times the two.
//
// Usage: bench_literal COMMAND-FILE
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Unit;

// One connection, kept in the list of the unit it leads into. The bias weight is last in that
// list, so loops that test weight->next stop before it, while loops that test weight itself
// include it.
struct Weight {
  float value = 0.0f;
  Weight* next = nullptr;
  Unit* source = nullptr;
};

// value changes meaning during a pattern: in a middle unit it is first a squared distance, then
// the unit's activation. target is filled for the last layer only.
struct Unit {
  int layer_number = 0;
  int unit_number = 0;
  float value = 0.0f;
  float target = 0.0f;
  Weight* weights = nullptr;
  Unit* next = nullptr;
};

struct PatternRow {
  float* values = nullptr;
  PatternRow* next = nullptr;
};

// rows and cursor are indexed by set. The first layer's rows hold inputs and the last layer's hold
// targets; the two lists run in parallel, the n-th row of one belonging to the n-th of the other.
struct Layer {
  int unit_count = 0;
  Layer* next = nullptr;
  Unit* units = nullptr;
  PatternRow* rows[2] = {nullptr, nullptr};
  PatternRow* cursor[2] = {nullptr, nullptr};
};

struct Stats {
  long pattern_count = 0;
  long evaluated_at = 0;
  long right = 0;
  long wrong = 0;
  float error_per_unit = 0.0f;
  float percent_right = 0.0f;
};

constexpr int kTraining = 0;
constexpr int kTest = 1;
constexpr int kTol = 0;
constexpr int kMax = 1;

Layer* first_layer = nullptr;
Layer* last_layer = nullptr;
int layer_count = 0;
long pass_count = 0;
Stats stats[2][2];  // [criterion][set]
char problem_type = 'g';
float tolerance = 0.1f;
float upper_eta = 0.5f;
float lower_eta = 0.5f;
float init_range = 1.0f;
int current_seed = 0;
unsigned random_state = 0;
std::string data_file_name;

// Yields 15 bits, 0 to 32767, from the upper half of the state; the unsigned product may wrap.
// From state 0 the next state is 12345, and 12345 >> 16 gives a first draw of 0.
int draw() {
  random_state = random_state * 1103515245u + 12345u;
  return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

// Stamps units with layer_count, so the caller must raise that first. link points at the pointer
// to fill next, which appends in order without a special case for the first unit. A layer without
// a predecessor gets no weights.
Layer* make_layer(Layer* previous, int count) {
  Layer* layer = new Layer;
  layer->unit_count = count;
  Unit** link = &layer->units;
  for (int k = 1; k <= count; ++k) {
    Unit* unit = new Unit;
    unit->layer_number = layer_count;
    unit->unit_number = k;
    *link = unit;
    link = &unit->next;
  }
  if (previous == nullptr) return layer;
  previous->next = layer;
  for (Unit* unit = layer->units; unit != nullptr; unit = unit->next) {
    Weight** weight_link = &unit->weights;
    for (Unit* source = previous->units; source != nullptr; source = source->next) {
      Weight* weight = new Weight;
      weight->source = source;
      *weight_link = weight;
      weight_link = &weight->next;
    }
    // Each unit has a bias source of its own, reached only through this weight and absent from the
    // layer's unit list. It has to be appended last, because the arithmetic loops leave out the
    // final weight.
    Unit* bias = new Unit;
    bias->layer_number = layer_count;
    bias->unit_number = 32767;
    bias->value = 1.0f;
    Weight* weight = new Weight;
    weight->source = bias;
    *weight_link = weight;
  }
  return layer;
}

// Keeps the pattern counts and marks all patterns wrong until an evaluation says otherwise. The
// weight loop covers the bias weights too. A network must exist, since first_layer is followed
// unchecked.
void clear_weights() {
  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < 2; ++s) {
      Stats& block = stats[c][s];
      block.wrong = block.pattern_count;
      block.evaluated_at = 0;
      block.right = 0;
      block.error_per_unit = 0.0f;
      block.percent_right = 0.0f;
    }
  }
  pass_count = 0;
  for (Unit* unit = first_layer->units; unit != nullptr; unit = unit->next)
    unit->value = 0.0f;
  for (Layer* layer = first_layer->next; layer != nullptr; layer = layer->next) {
    for (Unit* unit = layer->units; unit != nullptr; unit = unit->next) {
      unit->value = 0.0f;
      for (Weight* weight = unit->weights; weight != nullptr; weight = weight->next)
        weight->value = 0.0f;
    }
  }
}

// Bias weights are drawn as well, though the sums skip them; leaving them out would shift the
// sequence for the weights that follow.
void randomize_weights(float range) {
  for (Layer* layer = first_layer->next; layer != nullptr; layer = layer->next) {
    for (Unit* unit = layer->units; unit != nullptr; unit = unit->next) {
      for (Weight* weight = unit->weights; weight != nullptr; weight = weight->next) {
        // The first draw decides the sign and the second the size, so their order matters. With
        // range 1, r1 = 20000 and r2 = 16384 give +0.5; r1 = 100 would give -0.5.
        int r1 = draw();
        int r2 = draw();
        double size = double(range) * r2 / 32768.0;
        weight->value = float(r1 > 16383 ? size : -size);
      }
    }
  }
}

// Patterns: reals (or a class number) separated by blanks and line ends,
// '*' starting a comment.
bool next_number(FILE* file, double& number) {
  int c;
  for (;;) {
    c = std::fgetc(file);
    // The inner loop ends on the line end or EOF, which the two tests below then treat as a blank
    // or as the end of the file.
    if (c == '*') {
      while (c != '\n' && c != EOF)
        c = std::fgetc(file);
    }
    if (c == EOF) return false;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
  }
  std::string text;
  while (c != EOF && (std::strchr("0123456789+-.eE", c) != nullptr)) {
    text.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  // The character that ended the number goes back, so a '*' directly after it still opens a
  // comment on the next call.
  if (c != EOF) std::ungetc(c, file);
  number = std::strtod(text.c_str(), nullptr);
  return true;
}

// The values start at zero, which lets a class target set just its single 1. No tail is kept, so
// the list is walked from its head to find the end.
PatternRow* append_row(Layer* layer, int set) {
  PatternRow* row = new PatternRow;
  row->values = new float[static_cast<std::size_t>(layer->unit_count)]();
  PatternRow** link = &layer->rows[set];
  while (*link != nullptr)
    link = &(*link)->next;
  *link = row;
  return row;
}

// The first number of a pattern doubles as the test for more data: the end of the file there ends
// the set. A file that cannot be opened ends the program with status 1.
long read_patterns(const char* name, int set) {
  FILE* file = std::fopen(name, "r");
  if (file == nullptr) std::exit(1);
  long count = 0;
  double number;
  while (next_number(file, number)) {
    PatternRow* input = append_row(first_layer, set);
    input->values[0] = float(number);
    for (int k = 1; k < first_layer->unit_count; ++k) {
      next_number(file, number);
      input->values[k] = float(number);
    }
    PatternRow* target = append_row(last_layer, set);
    // Class numbers count from 1 and must lie within the output units: class 3 of 10 sets
    // values[2] and leaves the other nine at zero.
    if (problem_type == 'c') {
      next_number(file, number);
      target->values[static_cast<int>(number) - 1] = 1.0f;
    } else {
      for (int k = 0; k < last_layer->unit_count; ++k) {
        next_number(file, number);
        target->values[k] = float(number);
      }
    }
    ++count;
  }
  std::fclose(file);
  stats[kTol][set].pattern_count = count;
  stats[kMax][set].pattern_count = count;
  return count;
}

// A null cursor stands before the first row, so select_next_pattern must run before
// present_pattern may follow the cursor.
void select_first_pattern(int set) {
  first_layer->cursor[set] = nullptr;
  last_layer->cursor[set] = nullptr;
}

// Both layers step together, which keeps each input with its own target.
void select_next_pattern(int set) {
  for (Layer* layer : {first_layer, last_layer}) {
    layer->cursor[set] =
        layer->cursor[set] == nullptr ? layer->rows[set] : layer->cursor[set]->next;
  }
}

void present_pattern(int set) {
  const float* input = first_layer->cursor[set]->values;
  for (Unit* unit = first_layer->units; unit != nullptr; unit = unit->next)
    unit->value = *input++;
  const float* target = last_layer->cursor[set]->values;
  for (Unit* unit = last_layer->units; unit != nullptr; unit = unit->next)
    unit->target = *target++;
}

// Leaves the squared distance in each middle unit, without a root, since the order of the units is
// the same either way. The difference and square are taken in double and the sum is rounded to
// float at each term; keeping it in double could change the last bits and so the printed results.
void compute_distances() {
  for (Unit* unit = first_layer->next->units; unit != nullptr; unit = unit->next) {
    float sum = 0.0f;
    for (Weight* weight = unit->weights; weight->next != nullptr; weight = weight->next) {
      double difference = double(weight->value) - double(weight->source->value);
      sum = float(double(sum) + difference * difference);
    }
    unit->value = sum;
  }
}

// Finds the three nearest middle units, shares an activation of 1 among them in inverse proportion
// to distance, and forms the outputs as weighted sums of those activations.
void recall() {
  compute_distances();
  Layer* middle = first_layer->next;
  Unit* picked[3];
  float distance[3];
  for (int i = 0; i < 3; ++i) {
    Unit* candidate = middle->units;
    // The strict comparison gives a tie to the unit created first.
    for (Unit* unit = candidate->next; unit != nullptr; unit = unit->next) {
      if (unit->value < candidate->value) candidate = unit;
    }
    distance[i] = float(std::sqrt(double(candidate->value)));
    picked[i] = candidate;
    // Raises the chosen unit's value so that the next search passes over it, as long as another
    // unit lies less than 1.0e6 above it. The root has to be taken before this.
    candidate->value = float(double(candidate->value) + 1.0e6);
  }
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // An input equal to a unit's weights has distance 0; the floor keeps the reciprocal finite and
    // gives that unit nearly all the activation.
    if (double(distance[i]) < 1.0e-6) distance[i] = float(1.0e-6);
    sum = float(double(sum) + 1.0 / double(distance[i]));
  }
  // Distances 1, 2 and 4 give a sum of 1.75 and a scale of about 0.571, hence activations of about
  // 0.571, 0.286 and 0.143, which add up to 1.
  float scale = float(1.0 / double(sum));
  for (Unit* unit = middle->units; unit != nullptr; unit = unit->next)
    unit->value = 0.0f;
  for (int i = 0; i < 3; ++i)
    picked[i]->value = float(double(scale) / double(distance[i]));
  for (Unit* unit = last_layer->units; unit != nullptr; unit = unit->next) {
    float total = 0.0f;
    for (Weight* weight = unit->weights; weight->next != nullptr; weight = weight->next)
      total = float(double(total) + double(weight->value) * double(weight->source->value));
    unit->value = total;
  }
}

// Moves the nearest middle unit's weights towards the input by the fraction lower_eta: a weight of
// 0.2 and an input of 0.6 at 0.5 give 0.4. It leaves the winner at 1 and the others at 0, the mark
// that update_outputs searches for.
void update_winner() {
  compute_distances();
  Layer* middle = first_layer->next;
  Unit* winner = middle->units;
  for (Unit* unit = winner->next; unit != nullptr; unit = unit->next) {
    if (unit->value < winner->value) winner = unit;
  }
  for (Unit* unit = middle->units; unit != nullptr; unit = unit->next)
    unit->value = 0.0f;
  winner->value = 1.0f;
  for (Weight* weight = winner->weights; weight->next != nullptr; weight = weight->next) {
    weight->value =
        float(double(weight->value) +
              (double(weight->source->value) - double(weight->value)) * double(lower_eta));
  }
}

void update_outputs() {
  Unit* winner = first_layer->next->units;
  while (winner != nullptr && winner->value != 1.0f)
    winner = winner->next;
  for (Unit* unit = last_layer->units; unit != nullptr; unit = unit->next) {
    for (Weight* weight = unit->weights; weight->next != nullptr; weight = weight->next) {
      if (weight->source == winner) {
        weight->value = float(double(weight->value) +
                              (double(unit->target) - double(weight->value)) * double(upper_eta));
      }
    }
  }
}

// Recalls each pattern of the set and scores it in two ways: by tolerance, and for classification
// also by the largest output. It overwrites unit values and the set's cursor but no weights.
void evaluate_set(int set) {
  const bool classification = problem_type == 'c';
  Stats& by_tolerance = stats[kTol][set];
  Stats& by_maximum = stats[kMax][set];
  by_tolerance.evaluated_at = pass_count;
  by_tolerance.right = 0;
  by_tolerance.wrong = 0;
  if (classification) {
    by_maximum.evaluated_at = pass_count;
    by_maximum.right = 0;
    by_maximum.wrong = 0;
  }
  float total = 0.0f;
  select_first_pattern(set);
  for (long i = 1; i <= by_tolerance.pattern_count; ++i) {
    select_next_pattern(set);
    present_pattern(set);
    recall();
    float error = 0.0f;
    int within = 0;
    // An output must exceed this to be chosen; if none does, output_class stays 0 and cannot match
    // a class counted from 1. Equal outputs go to the lower class number.
    float largest = -31.0f;
    int output_class = 0;
    int target_class = 0;
    int k = 1;
    for (Unit* unit = last_layer->units; unit != nullptr; unit = unit->next, ++k) {
      if (classification) {
        if (unit->target > 0.0f) target_class = k;
        if (unit->value > largest) {
          largest = unit->value;
          output_class = k;
        }
      }
      double difference = std::fabs(double(unit->target) - double(unit->value));
      // The difference must be strictly below the tolerance, and a pattern is right only if that
      // holds for all its outputs.
      if (difference < double(tolerance)) ++within;
      error = float(double(error) + difference);
    }
    // Errors are summed per pattern first and then over the set, both in float; one running sum
    // could round differently.
    total = float(double(total) + double(error));
    ++(within == last_layer->unit_count ? by_tolerance.right : by_tolerance.wrong);
    if (classification) ++(target_class == output_class ? by_maximum.right : by_maximum.wrong);
  }
  const double count = double(by_tolerance.pattern_count);
  by_tolerance.percent_right = float(double(by_tolerance.right) * 100.0 / count);
  // The mean absolute error per output: a total of 50 over 10 outputs and 500 patterns gives 0.01.
  by_tolerance.error_per_unit = float(double(total) / (double(last_layer->unit_count) * count));
  by_maximum.error_per_unit = by_tolerance.error_per_unit;
  if (classification) by_maximum.percent_right = float(double(by_maximum.right) * 100.0 / count);
}

// Learns from the patterns in file order, then evaluates with the changed weights. The evaluation
// comes before the count rises, so evaluated_at is one behind pass_count afterwards.
void train_pass() {
  stats[kMax][kTraining].right = 0;
  stats[kMax][kTraining].wrong = 0;
  select_first_pattern(kTraining);
  for (long i = 0; i < stats[kTol][kTraining].pattern_count; ++i) {
    select_next_pattern(kTraining);
    present_pattern(kTraining);
    update_winner();
    update_outputs();
  }
  evaluate_set(kTraining);
  ++pass_count;
}

void summary_figures(int set) {
  std::printf("%6.2f %% ", double(stats[kTol][set].percent_right));
  if (problem_type == 'c') std::printf("%6.2f %% ", double(stats[kMax][set].percent_right));
  std::printf("%7.5f ", double(stats[kTol][set].error_per_unit));
}

// Evaluates the training set again, now under the raised pass count. The test set is evaluated
// only if its figures belong to another pass.
void print_run_summary() {
  evaluate_set(kTraining);
  std::printf("%5ld    ", pass_count);
  summary_figures(kTraining);
  std::printf("  ");
  if (stats[kTol][kTest].pattern_count > 0) {
    if (stats[kTol][kTest].evaluated_at != pass_count) evaluate_set(kTest);
    std::printf("  ");
    summary_figures(kTest);
  }
  if (stats[kTol][kTraining].percent_right == 100.0f) std::printf(" DONE");
  std::printf("\n");
}

// Stops early once a pass leaves no training pattern wrong by tolerance. Ten passes at a rate of 4
// print after passes 4, 8 and 10. print_rate must not be zero, as it divides.
void run_training(int passes, int print_rate) {
  std::printf("running . . .\n");
  if (pass_count == 0) evaluate_set(kTraining);
  for (int i = 1; i <= passes; ++i) {
    train_pass();
    const bool done = stats[kTol][kTraining].wrong == 0;
    if (i % print_rate == 0 || i == passes || done) print_run_summary();
    if (done) return;
  }
}

// Writes a header with the pass count, layer sizes and command file name, then a line per weight,
// grouped by receiving unit. Bias weights are left out.
void save_weights(const char* name) {
  FILE* file = std::fopen(name, "w");
  if (file == nullptr) std::exit(1);
  std::fprintf(file, "%ldr  m %d", pass_count, first_layer->unit_count);
  for (Layer* layer = first_layer->next; layer != nullptr; layer = layer->next)
    std::fprintf(file, " %d", layer->unit_count);
  std::fprintf(file, "  file = %s\n", data_file_name.c_str());
  // Layers are numbered from 1 and the first has no incoming weights, so the lines start with
  // layer 2.
  int layer_number = 2;
  for (Layer* layer = first_layer->next; layer != nullptr; layer = layer->next, ++layer_number) {
    for (Unit* unit = layer->units; unit != nullptr; unit = unit->next) {
      for (Weight* weight = unit->weights; weight->next != nullptr; weight = weight->next) {
        std::fprintf(file, "%14.6e  %1d %1d to %1d %1d\n", double(weight->value), layer_number - 1,
                     weight->source->unit_number, layer_number, unit->unit_number);
      }
    }
  }
  std::fclose(file);
}

// The word after the command letters, as a file name.
std::string name_after(const char* text) {
  while (*text == ' ')
    ++text;
  std::string name;
  while (*text != '\0' && *text != ' ' && *text != '\n' && *text != '\r')
    name.push_back(*text++);
  return name;
}

// Dispatches on the first letter, and on the second where commands share one, as rt and r do.
// Letters without a case, comment lines among them, do nothing.
void run_command(const char* line) {
  const char* rest = line + 1;
  switch (line[0]) {
    case 'f':
      if (std::strncmp(rest, " p ", 3) == 0) problem_type = rest[3];
      break;
    case 'm': {
      layer_count = 0;
      first_layer = last_layer = nullptr;
      char* at = const_cast<char*>(rest);
      for (;;) {
        // strtol moves at past each size; at the end of the line it returns 0, which ends the
        // loop. Training and recall follow first_layer->next, so they need a middle layer.
        long size = std::strtol(at, &at, 10);
        if (size <= 0) break;
        ++layer_count;
        Layer* layer = make_layer(last_layer, static_cast<int>(size));
        if (first_layer == nullptr) first_layer = layer;
        last_layer = layer;
      }
      // The new layers hold no rows yet. The counts must be zero before clear_weights copies them
      // into wrong.
      for (int c = 0; c < 2; ++c) {
        for (int s = 0; s < 2; ++s)
          stats[c][s].pattern_count = 0;
      }
      clear_weights();
      break;
    }
    case 'r':
      if (rest[0] == 't') {
        // The file is read while the arguments are evaluated, so the line appears after the
        // reading is done.
        std::printf("%ld training patterns read\n\n",
                    read_patterns(name_after(rest + 1).c_str(), kTraining));
      } else {
        char* at = const_cast<char*>(rest);
        long passes = std::strtol(at, &at, 10);
        long print_rate = std::strtol(at, &at, 10);
        run_training(static_cast<int>(passes), static_cast<int>(print_rate));
      }
      break;
    case 't':
      if (rest[0] == 'f') {
        std::printf("%ld test patterns read\n", read_patterns(name_after(rest + 1).c_str(), kTest));
      } else {
        tolerance = float(std::strtod(rest, nullptr));
      }
      break;
    case 's':
      if (rest[0] == 'w') {
        save_weights(name_after(rest + 1).c_str());
      } else {
        current_seed = static_cast<int>(std::strtol(rest, nullptr, 10));
      }
      break;
    case 'c': {
      char* at = const_cast<char*>(rest + 1);
      double range = std::strtod(at, &at);
      // strtod leaves at where it was when no number follows, and the earlier range then stays in
      // force.
      if (at != rest + 1) init_range = float(range);
      clear_weights();
      // Restarting from the seed makes a repeated ci draw the same weights again.
      random_state = static_cast<unsigned>(current_seed);
      randomize_weights(init_range);
      std::printf("seed = %d, range = -%5.2f to +%5.2f\n", current_seed, double(init_range),
                  double(init_range));
      break;
    }
    case 'e': {
      char* at = const_cast<char*>(rest);
      upper_eta = float(std::strtod(at, &at));
      char* after = at;
      double lower = std::strtod(at, &after);
      // A single number sets both rates: "e 0.5" gives 0.5 and 0.5, "e 0.5 0.1" gives upper 0.5
      // and lower 0.1.
      lower_eta = after != at ? float(lower) : upper_eta;
      break;
    }
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_literal COMMAND-FILE\n");
    return 2;
  }
  // Without buffering, output leaves as it is printed instead of collecting until a buffer fills.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  data_file_name = argv[1];
  FILE* commands = std::fopen(argv[1], "r");
  if (commands == nullptr) return 1;
  // Room for 256 characters, the line end and the closing zero.
  char line[258];
  while (std::fgets(line, sizeof line, commands) != nullptr) {
    if (line[0] == 'q') break;
    run_command(line);
  }
  std::fclose(commands);
  return 0;
}
