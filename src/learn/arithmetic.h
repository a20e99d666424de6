// The model's constants and the arithmetic of each of its steps, written once
// for the plain loops and for the vector kernels. A step takes its operands
// in double and rounds its result to float where the model stores a float,
// in the form R gives it: R::Wide is a double for the plain loops (R =
// PlainRounding) or a vector of doubles for a kernel, one lane a unit or a
// row, and R::round(x) is x rounded to float, kept as a float or as a double
// that holds one. An operand of type `Same` may also be one double for every
// lane; the other operand of its operation is always R::Wide, so that no
// operation is ever taken in float. A kernel lays its values out as it likes;
// what it computes with them comes from here. Nothing here comes from the
// standard library and everything has internal linkage, since the kernels of
// every instruction set include it: a step compiled with one set's
// instructions must never be the copy that another file's code calls.
#pragma once

#include <cfloat>

// Every bit the fast path promises, and the bounds it searches with, rest on
// IEEE arithmetic as written: each operation rounded to its own type, no
// wider intermediates, subnormals kept, signed zeros and NaN honoured.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) || \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "qnet's arithmetic needs IEEE semantics: build without -ffast-math and its parts"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "qnet's arithmetic needs float and double evaluated in their own precision"
#endif

namespace qnet {

// Recall picks this many middle units.
constexpr int kPicks = 3;
// Added to a picked unit's squared distance so that the next pick passes it over.
constexpr double kPickOffset = 1.0e6;
// The least distance a coefficient is taken from.
constexpr double kDistanceFloor = 1.0e-6;
// Below every output a pattern's class unit is expected to reach.
constexpr float kStartingMaximum = -31.0f;

namespace {

template <class A, class B>
constexpr bool kSameType = false;
template <class A>
constexpr bool kSameType<A, A> = true;

struct PlainRounding {
  using Wide = double;
  static float round(double x) { return float(x); }
  static double splat(double x) { return x; }
  static double magnitude(double x) { return __builtin_fabs(x); }
};

// A running sum with one more term.
template <class R = PlainRounding>
auto add_term(typename R::Wide sum, typename R::Wide term) {
  return R::round(sum + term);
}

// The squared distance of a middle unit from an input row: one term for each
// input, in input order.
template <class R = PlainRounding, class Same, class Other>
typename R::Wide distance_term(Same weight, Other input) {
  static_assert(!kSameType<Same, float> || !kSameType<Other, float>,
                "the difference is taken in double");
  const typename R::Wide difference = weight - input;
  return difference * difference;
}
template <class R = PlainRounding, class Same, class Other>
auto add_square(typename R::Wide sum, Same weight, Other input) {
  return R::round(sum + distance_term<R>(weight, input));
}

// The squared distance of `count` weights, each `stride` after the one
// before, from an input row.
template <class Weight, class Input>
float squared_distance(const Weight* weights, long stride, const Input* input, int count) {
  float sum = 0.0f;
  for (int i = 0; i < count; ++i)
    sum = add_square(sum, double(weights[i * stride]), input[i]);
  return sum;
}

// The picks: each the earliest unit of the smallest value, so that a value
// takes the place of the best only when below it (a NaN never does); the
// picked unit's value then raised, so that the next pick passes it over. A
// pick's distance is the square root of its value, rounded to float.
template <class T>
auto picked_before(T value, T best) {
  return value < best;
}
template <class R = PlainRounding>
auto raised_pick(typename R::Wide value) {
  return R::round(value + kPickOffset);
}
inline float pick_distance(float value) {
  return float(__builtin_sqrt(double(value)));
}

// The coefficients: normalised inverse distances, each pick's distance
// floored first, then the inverses summed in pick order.
template <class R = PlainRounding>
typename R::Wide floored_distance(typename R::Wide distance) {
  return distance < kDistanceFloor ? R::splat(double(float(kDistanceFloor))) : distance;
}
template <class R = PlainRounding>
auto add_inverse(typename R::Wide sum, typename R::Wide distance) {
  return R::round(sum + 1.0 / distance);
}
template <class R = PlainRounding>
auto inverse(typename R::Wide sum) {
  return R::round(1.0 / sum);
}
template <class R = PlainRounding>
auto scaled_inverse(typename R::Wide scale, typename R::Wide distance) {
  return R::round(scale / distance);
}

// An output: its weights times the layer before, summed in unit order.
template <class R = PlainRounding, class Same>
auto add_product(typename R::Wide sum, Same weight, typename R::Wide value) {
  return R::round(sum + weight * value);
}

// Learning: the winner's weights moved toward the input by the lower rate,
// its weights into the outputs toward the targets by the upper rate.
template <class R = PlainRounding, class Same>
auto moved_toward(typename R::Wide weight, Same target, double rate) {
  return R::round(weight + (target - weight) * rate);
}

// Judging: an output's error, added to the pattern's in output order; the
// pattern right by the tolerance when every error is below it; its class by
// the maximum the first of the largest outputs above kStartingMaximum, its
// target's class the last positive target.
template <class R = PlainRounding>
typename R::Wide output_error(typename R::Wide target, typename R::Wide value) {
  return R::magnitude(target - value);
}
template <class T>
auto within_tolerance(T error, double tolerance) {
  return error < tolerance;
}
template <class T>
auto rises_above(T value, T largest) {
  return value > largest;
}
template <class T>
auto marks_class(T target) {
  return target > 0.0f;
}

}  // namespace
}  // namespace qnet
