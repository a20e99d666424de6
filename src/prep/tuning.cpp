#include "prep/tuning.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include "library/qnet.h"
#include "patterns/pattern_writer.h"
#include "platform/processors.h"
#include "prep/error.h"
#include "prep/files.h"
#include "prep/numbers.h"

namespace qnet::prep {

namespace {

// The session a candidate trains: the starter file's settings, the rows given.
Session make_session(const TrainingRows& rows, const std::vector<std::size_t>& chosen, int middle) {
  Session session;
  session.set_threads(1);
  session.set_problem(rows.classification ? Problem::kClassification : Problem::kFunction);
  session.make_network(rows.inputs, middle, rows.outputs);
  session.set_tolerance(rows.tolerance);
  const std::size_t width = static_cast<std::size_t>(rows.inputs);
  const std::size_t outputs = static_cast<std::size_t>(rows.outputs);
  std::vector<float> values;
  values.reserve(chosen.size() * width);
  for (std::size_t p : chosen)
    values.insert(values.end(), rows.values.begin() + p * width,
                  rows.values.begin() + (p + 1) * width);
  if (rows.classification) {
    std::vector<int> classes;
    for (std::size_t p : chosen)
      classes.push_back(rows.classes[p]);
    session.set_training_classes(values, classes);
  } else {
    std::vector<float> targets;
    for (std::size_t p : chosen)
      targets.insert(targets.end(), rows.targets.begin() + p * outputs,
                     rows.targets.begin() + (p + 1) * outputs);
    session.set_training_targets(values, targets);
  }
  return session;
}

std::vector<std::size_t> every_row(const TrainingRows& rows) {
  std::vector<std::size_t> all(rows.count());
  for (std::size_t p = 0; p < all.size(); ++p)
    all[p] = p;
  return all;
}

// A folder of its own for the one file the library writes only to a path.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qnet-prep-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw PrepError(pattern + ": cannot make a temporary folder");
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    ::unlink(file().c_str());
    ::rmdir(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string file() const { return path_ + "/weights"; }

 private:
  std::string path_;
};

}  // namespace

TrainingRows training_rows(const std::vector<const Row*>& rows, const Scales& scales) {
  TrainingRows out;
  out.classification = scales.type == ProblemType::classification;
  out.inputs = static_cast<int>(scales.inputs.size());
  out.outputs = out.classification ? static_cast<int>(scales.labels.size())
                                   : static_cast<int>(scales.targets.size());
  out.tolerance = out.classification ? 0.4f : 0.1f;
  for (const Row* row : rows) {
    // As qnet holds them after the starter file's `f x`.
    const std::size_t start = out.values.size();
    out.values.resize(start + row->inputs.size());
    pattern_inputs(*row, scales, out.values.data() + start);
    if (out.classification) {
      out.classes.push_back(row->class_number);
    } else {
      for (std::size_t i = 0; i < row->targets.size(); ++i)
        out.targets.push_back(pattern_value(scales.targets[i].scaled(row->targets[i])));
    }
  }
  return out;
}

std::vector<Stage> default_schedule() {
  return {{0.5f, 0.5f, 30}, {0.1f, 0.05f, 30}, {0.05f, 0.01f, 40}};
}

std::string initial_weights_text(const TrainingRows& rows, int middle, std::uint64_t seed,
                                 const std::string& file_name) {
  try {
    Session session = make_session(rows, every_row(rows), middle);
    session.start_on_patterns(seed);
    session.set_file_name(file_name);
    ScratchFolder scratch;
    session.save_weights(scratch.file());
    std::ifstream in(scratch.file(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw PrepError(scratch.file() + ": cannot read it back");
    return text;
  } catch (const Error& error) {
    throw PrepError(std::string("qnet-prep: the initial weights: ") + error.what());
  }
}

namespace {

// The schedules tried, each after the start on the patterns; every step's
// end is a candidate of its own, and so is no training at all.
struct Family {
  char letter;
  std::vector<Stage> stages;
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {'a', {{0.1f, 0.01f, 20}, {0.05f, 0.005f, 20}}},
      {'b', {{0.3f, 0.1f, 20}, {0.05f, 0.02f, 20}}},
      {'c', default_schedule()},
  };
  return all;
}

// Above this many training rows one fold of a third is held out, which is
// enough; below, the folds are dealt out again, so that a small set's
// figures are not the luck of one deal.
constexpr std::size_t one_fold_above = 3000;
constexpr std::size_t deal_again_below = 500;
// Fewer, smaller folds for a large set, whose training takes the time.
constexpr std::size_t fewer_folds_above = 1000;
constexpr int fold_count = 5;
constexpr int fewer_folds = 3;
constexpr int deals_of_a_small_set = 3;
// The largest middle layer a candidate trains, so that a large set stays quick.
constexpr std::size_t largest_candidate = 2000;

struct Folds {
  std::vector<std::vector<std::size_t>> fit;
  std::vector<std::vector<std::size_t>> held;
};

// Uniform in [0, count): a generator the standard defines to the bit, so the
// same seed deals the same folds everywhere.
std::size_t below(std::mt19937_64& generator, std::size_t count) {
  const std::uint64_t largest = std::mt19937_64::max();
  const std::uint64_t limit = largest - largest % count;
  for (;;) {
    const std::uint64_t value = generator();
    if (value < limit) return static_cast<std::size_t>(value % count);
  }
}

void add_folds(Folds& folds, const std::vector<std::vector<std::size_t>>& groups, int count) {
  std::vector<std::vector<std::size_t>> held(static_cast<std::size_t>(count));
  std::size_t next = 0;
  // One class after another round the folds, so that each fold holds its share of each.
  for (const auto& group : groups)
    for (std::size_t p : group)
      held[next++ % held.size()].push_back(p);
  for (auto& rows : held)
    std::sort(rows.begin(), rows.end());
  for (const auto& rows : held) {
    std::vector<std::size_t> fit;
    for (const auto& other : held)
      if (&other != &rows) fit.insert(fit.end(), other.begin(), other.end());
    // In the training file's order, as qnet would present them.
    std::sort(fit.begin(), fit.end());
    folds.fit.push_back(std::move(fit));
    folds.held.push_back(rows);
  }
}

// Each class shuffled from the seed and dealt out over the folds.
Folds make_folds(const TrainingRows& rows, std::uint64_t seed) {
  const std::size_t count = rows.count();
  std::vector<std::vector<std::size_t>> groups(
      rows.classification ? static_cast<std::size_t>(rows.outputs) : 1);
  for (std::size_t p = 0; p < count; ++p)
    groups[rows.classification ? static_cast<std::size_t>(rows.classes[p] - 1) : 0].push_back(p);
  std::mt19937_64 generator(seed);
  Folds folds;
  const int deals = count < deal_again_below ? deals_of_a_small_set : 1;
  for (int deal = 0; deal < deals; ++deal) {
    for (auto& group : groups)
      for (std::size_t i = group.size(); i > 1; --i)
        std::swap(group[i - 1], group[below(generator, i)]);
    if (count > one_fold_above) {
      add_folds(folds, groups, 3);
      folds.fit.resize(1);
      folds.held.resize(1);
    } else {
      add_folds(folds, groups, count > fewer_folds_above ? fewer_folds : fold_count);
    }
  }
  return folds;
}

// The middle layer for rows patterns when a candidate takes one unit for
// every 2^halvings of them.
int units_for(std::size_t rows, int halvings, int least) {
  const double units = std::round(static_cast<double>(rows) / std::ldexp(1.0, halvings));
  // No more than m makes.
  return static_cast<int>(
      std::max<double>(least, std::min<double>({units, static_cast<double>(rows), 32767.0})));
}

struct Task {
  std::size_t fold;
  int halvings;
  std::size_t family;
  bool start_only;
  std::size_t start;  // an index into the starts tried
};

// What a candidate scored on the held rows: right by the maximum, or the sum
// of the absolute errors.
struct Score {
  double right = 0;
  double error = 0;
};

Score score(Session& session, const TrainingRows& rows, const std::vector<std::size_t>& held,
            const std::vector<float>& held_values) {
  Score result;
  const std::size_t outputs = static_cast<std::size_t>(rows.outputs);
  if (rows.classification) {
    std::vector<int> classes(held.size());
    session.classes(held_values, classes);
    for (std::size_t i = 0; i < held.size(); ++i)
      result.right += classes[i] == rows.classes[held[i]];
  } else {
    std::vector<float> out(held.size() * outputs);
    session.outputs(held_values, out);
    for (std::size_t i = 0; i < held.size(); ++i)
      for (std::size_t o = 0; o < outputs; ++o)
        result.error +=
            std::fabs(double(rows.targets[held[i] * outputs + o]) - double(out[i * outputs + o]));
  }
  return result;
}

std::string number_text(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string stage_text(const Stage& stage) {
  return "e " + number_text("%g", stage.upper) + " " + number_text("%g", stage.lower) + " r " +
         std::to_string(stage.passes);
}

}  // namespace

Tuning tune(const TrainingRows& rows, std::uint64_t seed, Starts starts, std::ostream& progress,
            bool progress_is_terminal) {
  // true: on the patterns; false: random weights.
  std::vector<bool> tried_starts;
  if (starts != Starts::random) tried_starts.push_back(true);
  if (starts != Starts::patterns) tried_starts.push_back(false);
  const std::size_t count = rows.count();
  Tuning tuning;
  tuning.middle = suggested_middle_units(static_cast<std::int64_t>(count), rows.outputs);
  tuning.schedule = default_schedule();
  tuning.on_patterns = starts != Starts::random;
  if (count < 4 * fold_count) {
    tuning.report = {"Too few training rows to choose the middle layer and the rates by",
                     "validation: the usual size and schedule."};
    return tuning;
  }
  const Folds folds = make_folds(rows, seed);
  std::size_t smallest_fit = count;
  for (const auto& fit : folds.fit)
    smallest_fit = std::min(smallest_fit, fit.size());
  // A few classes a unit at the least; a unit for every training row at the most.
  // Recall takes three units, so four at the least.
  const int least = std::max(std::min<int>(4, static_cast<int>(smallest_fit)),
                             rows.classification ? (rows.outputs + 2) / 3 : 1);
  std::vector<int> halvings;
  for (int h = 0;; ++h) {
    const int fit_units = units_for(smallest_fit, h, least);
    // Of two sizes that the folds train alike, the smaller.
    if (!halvings.empty() && units_for(smallest_fit, halvings.back(), least) == fit_units) {
      halvings.pop_back();
    }
    // A unit on every row needs no training, so its size costs little.
    if ((h == 0 && starts != Starts::random) || fit_units <= static_cast<int>(largest_candidate)) {
      halvings.push_back(h);
    }
    if (units_for(count, h, least) == least) break;
  }
  if (halvings.empty()) {
    tuning.report = {"Every candidate's middle layer was too large to train: the usual size",
                     "and schedule."};
    return tuning;
  }
  const std::vector<Family>& tried = families();
  std::vector<Task> tasks;
  for (std::size_t f = 0; f < folds.fit.size(); ++f) {
    for (int h : halvings) {
      for (std::size_t start = 0; start < tried_starts.size(); ++start) {
        const bool on_patterns = tried_starts[start];
        // A unit on every pattern wins its own pattern, on which it already
        // stands, so training changes nothing: only its start is measured
        // (and the largest size is never trained, m's limit or not). Random
        // weights leave many of a large layer's units unused: beside the
        // start on the patterns they are tried for a quarter of the rows and
        // fewer units.
        if (h < 2 && !on_patterns && starts == Starts::either) continue;
        const bool every_row = h == 0 && on_patterns;
        for (std::size_t s = 0; s < (every_row ? 1 : tried.size()); ++s)
          tasks.push_back({f, h, s, every_row, start});
      }
    }
  }

  // scores[task][step]: step 0 the start, then one after each stage.
  std::vector<std::vector<Score>> scores(tasks.size());
  std::vector<std::vector<float>> held_values(folds.held.size());
  const std::size_t width = static_cast<std::size_t>(rows.inputs);
  for (std::size_t f = 0; f < folds.held.size(); ++f)
    for (std::size_t p : folds.held[f])
      held_values[f].insert(held_values[f].end(), rows.values.begin() + p * width,
                            rows.values.begin() + (p + 1) * width);

  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex lock;
  std::string failure;
  const std::string what = "qnet-prep: choosing the middle layer and the rates on " +
                           std::to_string(count) + " training rows: ";
  auto report_progress = [&] {
    if (progress_is_terminal) {
      progress << "\r" << what << done << " of " << tasks.size() << " trainings" << std::flush;
    }
  };
  if (!progress_is_terminal) progress << what << tasks.size() << " trainings\n" << std::flush;
  report_progress();
  auto work = [&] {
    for (std::size_t t; (t = next++) < tasks.size();) {
      const Task& task = tasks[t];
      try {
        const auto& fit = folds.fit[task.fold];
        Session session = make_session(rows, fit, units_for(fit.size(), task.halvings, least));
        if (tried_starts[task.start]) {
          session.start_on_patterns(seed);
        } else {
          session.set_seed(1);
          session.randomize_weights(0.25f);
        }
        scores[t].push_back(score(session, rows, folds.held[task.fold], held_values[task.fold]));
        for (const Stage& stage :
             task.start_only ? std::vector<Stage>() : tried[task.family].stages) {
          session.set_rates(stage.upper, stage.lower);
          session.train(stage.passes);
          scores[t].push_back(score(session, rows, folds.held[task.fold], held_values[task.fold]));
        }
      } catch (const std::exception& error) {
        std::lock_guard<std::mutex> hold(lock);
        if (failure.empty()) failure = error.what();
        next = tasks.size();
      }
      std::lock_guard<std::mutex> hold(lock);
      ++done;
      report_progress();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(processors_available()), tasks.size());
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no room for another thread: those made do the work
    }
  }
  work();
  for (std::thread& thread : pool)
    thread.join();
  if (progress_is_terminal) progress << "\n" << std::flush;
  if (!failure.empty()) throw PrepError("qnet-prep: while choosing the network: " + failure);

  // Summed over the folds: candidate (halving, family, step); the start is
  // the same for every family, so it is taken from the first.
  std::size_t held_rows = 0;
  for (const auto& held : folds.held)
    held_rows += held.size();
  // Nothing when the candidate was not trained.
  auto total = [&](std::size_t start, std::size_t h, std::size_t family,
                   std::size_t step) -> std::optional<Score> {
    Score sum;
    bool found = false;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
      if (tasks[t].start != start || tasks[t].halvings != halvings[h] || tasks[t].family != family)
        continue;
      if (step >= scores[t].size()) return std::nullopt;
      sum.right += scores[t][step].right;
      sum.error += scores[t][step].error;
      found = true;
    }
    if (!found) return std::nullopt;
    return sum;
  };
  auto figure = [&](const Score& score) {
    return rows.classification ? 100.0 * score.right / static_cast<double>(held_rows)
                               : score.error / (static_cast<double>(held_rows) * rows.outputs);
  };
  auto passes = [&](std::size_t family, std::size_t step) {
    int sum = 0;
    for (std::size_t i = 0; i < step; ++i)
      sum += tried[family].stages[i].passes;
    return sum;
  };
  // Best figure first; then fewer units, then fewer passes.
  // Of equal ones fewer units, then fewer passes, then the start on the
  // patterns, which comes first.
  struct Choice {
    std::size_t start = 0, h = 0, family = 0, step = 0;
    double figure = 0;
  } best;
  bool chosen = false;
  for (std::size_t start = 0; start < tried_starts.size(); ++start) {
    for (std::size_t h = halvings.size(); h-- > 0;) {
      for (std::size_t family = 0; family < tried.size(); ++family) {
        for (std::size_t step = family == 0 ? 0 : 1; step <= tried[family].stages.size(); ++step) {
          const std::optional<Score> sum = total(start, h, family, step);
          if (!sum) continue;
          const double value = figure(*sum);
          const bool fewer_units = halvings[h] > halvings[best.h];
          const bool better =
              !chosen || (rows.classification ? value > best.figure : value < best.figure) ||
              (value == best.figure &&
               (fewer_units ||
                (h == best.h && passes(family, step) < passes(best.family, best.step))));
          if (better) {
            best = {start, h, family, step, value};
            chosen = true;
          }
        }
      }
    }
  }
  tuning.on_patterns = tried_starts[best.start];
  tuning.middle = units_for(count, halvings[best.h], least);
  tuning.schedule.assign(tried[best.family].stages.begin(),
                         tried[best.family].stages.begin() + static_cast<long>(best.step));

  std::vector<std::string>& lines = tuning.report;
  const std::size_t per_deal =
      count > fewer_folds_above ? fewer_folds : static_cast<std::size_t>(fold_count);
  const std::size_t deals = folds.fit.size() / per_deal;
  const std::string folds_text =
      folds.fit.size() == 1 ? "a third of the training rows held out"
      : deals > 1           ? std::to_string(per_deal) + " folds of the training rows, dealt " +
                        std::to_string(deals) + " times"
                  : std::to_string(per_deal) + " folds of the training rows";
  lines.push_back("The middle layer's size and the schedule were chosen by validation");
  lines.push_back("(" + folds_text + "; the test rows took no part):");
  lines.push_back(rows.classification
                      ? "right by the largest output, in %, of the held-out rows, before any"
                      : "the error per output unit of the held-out rows, before any");
  lines.push_back("training (start) and after each step of these schedules:");
  for (const Family& family : tried) {
    std::string text = "  ";
    text += family.letter;
    text += ":";
    for (std::size_t i = 0; i < family.stages.size(); ++i)
      text += (i == 0 ? " " : ", ") + stage_text(family.stages[i]);
    lines.push_back(text);
  }
  std::string header = "units  start";
  for (const Family& family : tried)
    for (std::size_t i = 0; i < family.stages.size(); ++i)
      header += std::string("     ") + family.letter + std::to_string(i + 1);
  const char* format = rows.classification ? " %6.2f" : " %6.4f";
  for (std::size_t start = 0; start < tried_starts.size(); ++start) {
    if (tried_starts.size() > 1) {
      lines.push_back(tried_starts[start] ? "Started on training patterns:"
                                          : "Started on random weights (s 1, ci 0.25):");
    }
    lines.push_back(header);
    for (std::size_t h = 0; h < halvings.size(); ++h) {
      std::string line = number_text("%5.0f", units_for(count, halvings[h], least));
      bool any = false;
      auto cell = [&](std::size_t family, std::size_t step) {
        const std::optional<Score> sum = total(start, h, family, step);
        any = any || sum.has_value();
        line += sum ? number_text(format, figure(*sum)) : std::string("      -");
      };
      cell(0, 0);
      for (std::size_t family = 0; family < tried.size(); ++family)
        for (std::size_t step = 1; step <= tried[family].stages.size(); ++step)
          cell(family, step);
      if (any) lines.push_back(line);
    }
  }
  std::string verdict = "Chosen: " + std::to_string(tuning.middle) + " units";
  if (tried_starts.size() > 1)
    verdict += tuning.on_patterns ? " on the patterns" : " on random weights";
  verdict += ", ";
  if (best.step == 0) {
    verdict += "no training";
  } else {
    verdict += tried[best.family].letter;
    verdict += best.step == tried[best.family].stages.size()
                   ? std::string(" whole")
                   : " to step " + std::to_string(best.step);
  }
  verdict += " (" + number_text(rows.classification ? "%.2f" : "%.4f", best.figure) + ").";
  lines.push_back(verdict);
  lines.push_back("The sizes shown are for all training rows; each fold trained its share.");
  if (starts != Starts::random) {
    lines.push_back("A - marks a candidate not trained: one unit a row stands on its patterns.");
  }
  return tuning;
}

}  // namespace qnet::prep
