// qnet._qnet: the core library's session for Python. The estimators in
// qnet/*.py check their parameters and data; this file only moves arrays in
// and out, turns the library's errors into Python's, and lets the engine run
// without the interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "library/qnet.h"
#include "version.h"

namespace py = pybind11;

namespace {

using FloatRows = py::array_t<float, py::array::c_style | py::array::forcecast>;
using Classes = py::array_t<int, py::array::c_style | py::array::forcecast>;

// How often a waiting fit looks for a Ctrl-C the interpreter has seen.
constexpr auto kSignalPoll = std::chrono::milliseconds(20);

[[noreturn]] void bad_value(const std::string& message) {
  throw py::value_error(message);
}

// Gives a view of the array, not a copy, so the array must outlive the span. FloatRows has already
// made the data contiguous floats in row order, so a 10 by 4 array is a run of 40 values whose row
// r starts at 4 * r. The dimension count is tested first because shape(1) needs a second
// dimension.
std::span<const float> rows_of(const FloatRows& rows, int width, const char* what) {
  if (rows.ndim() != 2) bad_value(std::string(what) + " must be a 2-dimensional array");
  if (rows.shape(1) != width) {
    bad_value(std::string(what) + " has " + std::to_string(rows.shape(1)) + " columns; " +
              std::to_string(width) + " expected");
  }
  return {rows.data(), static_cast<std::size_t>(rows.size())};
}

// A session that one Python thread at a time may drive, with the lock
// released while it works.
class Session {
 public:
  void set_engine(const std::string& name) {
    if (name == "fast") {
      session_.set_engine(qnet::EngineKind::kFast);
    } else if (name == "reference") {
      session_.set_engine(qnet::EngineKind::kReference);
    } else {
      bad_value("engine must be \"fast\" or \"reference\", not \"" + name + "\"");
    }
  }
  void set_threads(int threads) { session_.set_threads(threads); }
  void make_network(int inputs, int middle, int outputs) {
    session_.make_network(inputs, middle, outputs);
  }
  void set_classification(bool classification) {
    session_.set_problem(classification ? qnet::Problem::kClassification
                                        : qnet::Problem::kFunction);
  }
  void set_tolerance(float tolerance) { session_.set_tolerance(tolerance); }
  void set_seed(int seed) { session_.set_seed(seed); }
  void randomize_weights(float range) { session_.randomize_weights(range); }
  void start_on_patterns(std::uint64_t seed) {
    unlocked([&] { session_.start_on_patterns(seed); });
  }
  void set_rates(float upper, float lower) { session_.set_rates(upper, lower); }
  void set_file_name(const std::string& name) { session_.set_file_name(name); }

  void set_training_classes(const FloatRows& inputs, const Classes& classes) {
    auto rows = rows_of(inputs, session_.inputs(), "X");
    // The dimension of y is tested before its length, since a 0-dimensional array has no shape(0).
    // The spans passed on point into both arrays, which the arguments keep alive while the
    // interpreter's lock is released.
    if (classes.ndim() != 1 || classes.shape(0) != inputs.shape(0))
      bad_value("y must hold one class for each row of X");
    unlocked([&] {
      session_.set_training_classes(rows, {classes.data(), std::size_t(classes.size())});
    });
  }
  void set_training_targets(const FloatRows& inputs, const FloatRows& targets) {
    auto rows = rows_of(inputs, session_.inputs(), "X");
    auto values = rows_of(targets, session_.output_units(), "y");
    // rows_of checks only the widths; this ties the row counts. With 4 inputs and 2 output units,
    // X of 10 by 4 and y of 9 by 2 both pass rows_of and are refused here.
    if (targets.shape(0) != inputs.shape(0)) bad_value("y must hold one row for each row of X");
    unlocked([&] { session_.set_training_targets(rows, values); });
  }

  // Runs passes on a thread of its own while this one waits without the
  // interpreter's lock, taking it back now and then to let Python see a
  // Ctrl-C; then the run ends after the pass under way and the
  // KeyboardInterrupt goes on up.
  std::tuple<std::int64_t, bool, bool> train(std::int64_t passes) {
    // Atomic because this thread sets it while the engine, given its address, may be reading it in
    // the worker.
    std::atomic<bool> stop{false};
    qnet::TrainingResult result;
    std::exception_ptr failure;
    bool interrupted = false;
    {
      // The interpreter's lock is released before busy_ is taken. In the other order a second
      // Python thread could wait for busy_ while holding the interpreter, and the thread that runs
      // the engine could not take it back below to look for a Ctrl-C: both would stand still.
      py::gil_scoped_release unlocked_interpreter;
      std::lock_guard<std::mutex> one_at_a_time(busy_);
      std::mutex finish_lock;
      std::condition_variable finished_signal;
      bool finished = false;
      std::thread worker([&] {
        // An exception that left a thread's function would end the process, so it is kept and
        // thrown again in the calling thread after the join.
        try {
          result = session_.train(passes, &stop);
        } catch (...) {
          failure = std::current_exception();
        }
        // finished changes under the lock that the waiter holds from its test until it sleeps, so
        // the signal cannot fall in between and be missed.
        std::lock_guard<std::mutex> lock(finish_lock);
        finished = true;
        finished_signal.notify_one();
      });
      std::unique_lock<std::mutex> lock(finish_lock);
      // wait_for gives the value of finished: true ends the loop, false means that 20 ms went by
      // with the run still going.
      while (!finished_signal.wait_for(lock, kSignalPoll, [&] { return finished; })) {
        if (interrupted) continue;
        // finish_lock is let go before waiting for the interpreter, which another Python thread
        // may hold for a while, so the worker can record its end meanwhile.
        lock.unlock();
        {
          py::gil_scoped_acquire interpreter;
          // Runs the Python handlers of signals that have arrived. A nonzero answer means that one
          // raised, and its exception stays pending in this thread until it is thrown below.
          // Python runs handlers in its main thread only, so a call from another thread gets 0
          // here.
          if (PyErr_CheckSignals() != 0) interrupted = true;
        }
        if (interrupted) stop = true;
        lock.lock();
      }
      lock.unlock();
      // The join makes the worker's writes to result and failure visible here. It must come before
      // the block ends, as the worker uses the block's locals by reference.
      worker.join();
    }
    if (interrupted) {
      // The training failure, if any, is lost behind the interrupt the user asked for.
      throw py::error_already_set();
    }
    if (failure) std::rethrow_exception(failure);
    return {result.passes, result.done, result.stopped};
  }

  py::array_t<float> outputs(const FloatRows& inputs) {
    auto rows = rows_of(inputs, session_.inputs(), "X");
    // The array is made, and its pointer taken, while the interpreter's lock is held; the engine
    // then writes straight into it. For 10 rows and 3 output units that is 30 floats.
    py::array_t<float> answers({inputs.shape(0), py::ssize_t(session_.output_units())});
    std::span<float> values(answers.mutable_data(), std::size_t(answers.size()));
    unlocked([&] { session_.outputs(rows, values); });
    return answers;
  }

  // The class numbers, from 1, by the maximum rule; 0 for a row that it gives none.
  py::array_t<int> classes(const FloatRows& inputs) {
    auto rows = rows_of(inputs, session_.inputs(), "X");
    py::array_t<int> answers(inputs.shape(0));
    std::span<int> values(answers.mutable_data(), std::size_t(answers.size()));
    unlocked([&] { session_.classes(rows, values); });
    return answers;
  }

  void save_weights(const std::string& path) {
    unlocked([&] { session_.save_weights(path); });
  }
  void restore_weights(const std::string& path) {
    unlocked([&] { session_.restore_weights(path); });
  }

  int inputs() const { return session_.inputs(); }
  int middle_units() const { return session_.middle_units(); }
  int output_units() const { return session_.output_units(); }
  // What training changes is read between two engine calls, never during one.
  std::int64_t pass_count() const {
    std::int64_t passes = 0;
    unlocked([&] { passes = session_.pass_count(); });
    return passes;
  }

  py::array_t<float> weights(int layer) const {
    if (layer != 2 && layer != 3) bad_value("layer must be 2 or 3");
    std::span<const float> weights = session_.weights(layer);
    const int sources = layer == 2 ? session_.inputs() : session_.middle_units();
    const int units = layer == 2 ? session_.middle_units() : session_.output_units();
    // One row for each unit, with a value for each source and one more: 4 inputs and 3 middle
    // units make layer 2 a 3 by 5 array. The copy below writes as many values as the session's
    // span holds, so this shape must match it.
    py::array_t<float> copy({py::ssize_t(units), py::ssize_t(sources + 1)});
    float* into = copy.mutable_data();
    unlocked([&] { std::copy(weights.begin(), weights.end(), into); });
    return copy;
  }
  void set_weights(int layer, const FloatRows& weights) {
    session_.set_weights(layer, {weights.data(), std::size_t(weights.size())});
  }
  void set_pass_count(std::int64_t passes) { session_.set_pass_count(passes); }

 private:
  // The guards are undone in reverse order: busy_ is let go first, then the interpreter's lock is
  // taken back. work must not touch Python objects, as it runs without that lock, and must not
  // call unlocked again, as busy_ is not recursive.
  template <typename Work>
  void unlocked(Work work) const {
    py::gil_scoped_release unlocked_interpreter;
    std::lock_guard<std::mutex> one_at_a_time(busy_);
    work();
  }

  qnet::Session session_;
  mutable std::mutex busy_;
};

}  // namespace

PYBIND11_MODULE(_qnet, module) {
  module.doc() = "The qnet core library's session; qnet.Classifier and qnet.Regressor use it.";
  module.attr("__version__") = QNET_VERSION;

  // The kind of a qnet::Error picks the Python exception. Anything else thrown again here leaves
  // the lambda uncaught, and pybind11 then offers it to its other translators.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const qnet::Error& error) {
      switch (error.kind()) {
        case qnet::Error::Kind::kBadArgument:
          PyErr_SetString(PyExc_ValueError, error.what());
          break;
        case qnet::Error::Kind::kFile:
          PyErr_SetString(PyExc_OSError, error.what());
          break;
        case qnet::Error::Kind::kOutOfMemory:
          PyErr_SetString(PyExc_MemoryError, error.what());
          break;
      }
    }
  });

  py::class_<Session>(module, "Session")
      .def(py::init<>())
      .def("set_engine", &Session::set_engine)
      .def("set_threads", &Session::set_threads)
      .def("make_network", &Session::make_network)
      .def("set_classification", &Session::set_classification)
      .def("set_tolerance", &Session::set_tolerance)
      .def("set_seed", &Session::set_seed)
      .def("randomize_weights", &Session::randomize_weights)
      .def("start_on_patterns", &Session::start_on_patterns)
      .def("set_rates", &Session::set_rates)
      .def("set_file_name", &Session::set_file_name)
      .def("set_training_classes", &Session::set_training_classes)
      .def("set_training_targets", &Session::set_training_targets)
      .def("train", &Session::train,
           "Runs up to this many passes; gives (passes made, done, stopped).")
      .def("outputs", &Session::outputs)
      .def("classes", &Session::classes)
      .def("save_weights", &Session::save_weights)
      .def("restore_weights", &Session::restore_weights)
      .def_property_readonly("inputs", &Session::inputs)
      .def_property_readonly("middle_units", &Session::middle_units)
      .def_property_readonly("output_units", &Session::output_units)
      .def_property_readonly("pass_count", &Session::pass_count)
      .def("weights", &Session::weights)
      .def("set_weights", &Session::set_weights)
      .def("set_pass_count", &Session::set_pass_count);

  module.def("suggested_middle_units", &qnet::suggested_middle_units);
  // The header is declared outside the inner block because the file is read without the
  // interpreter's lock, while the result is turned into Python objects only once the lock is held
  // again.
  module.def("read_weight_file_header", [](const std::string& path) {
    qnet::WeightFileHeader header;
    {
      py::gil_scoped_release unlocked_interpreter;
      header = qnet::read_weight_file_header(path);
    }
    return std::make_tuple(header.pass_count, header.layer_sizes, header.file_name);
  });
}
