"""qnet.Classifier and qnet.Regressor over the core library's session."""

import numbers
import os

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _qnet

# qnet-prep's starter file: large steps first, so that the prototypes find
# the data, then smaller ones, so that they settle among their rows.
STARTER_SCHEDULE = ((30, 0.5, 0.5), (30, 0.1, 0.05), (40, 0.05, 0.01))

# As m and s take them.
_LARGEST_LAYER = 32767
_LARGEST_SEED = 32767


_DESCRIPTIONS = {
    "classifier": dict(
        what="qnet's network as a classifier: one output unit for each class, whose\n"
        "target is 1 for a row of its class and 0 for the others.",
        each="class",
        samples="1 to the row's class and 0 to the others",
        tolerance="0.4",
        attributes="classes_ : the labels, sorted; class number k (from 1) is classes_[k - 1].\n",
        notes="Labels of any kind are taken, and map to class numbers in the order of\n"
        "classes_.",
    ),
    "regressor": dict(
        what="qnet's network for values (qnet's problem type g): one output unit for\n"
        "each target.",
        each="target",
        samples="the row's targets",
        tolerance="0.1",
        attributes="n_outputs_ : the number of targets.\n",
        notes="An answer is a mean of three prototypes' output weights, weighted by\n"
        "their nearness, which lies within the range of the training targets.",
    ),
}

_DESCRIPTION = """{what}

Parameters
----------
middle_units : int or None, default None
    Prototype units in the middle layer; None chooses as qnet-prep does
    (a unit for every three training rows, at least two per {each}, at
    most 1000, at most the rows).
init : "samples" or "random", default "samples"
    How the weights start. "samples": each prototype a copy of a training
    row, the rows drawn by {each} in proportion (as qnet-prep's start file),
    its output weights {samples}; before any training the network is then a
    distance-weighted 3-nearest-neighbour {kind} over those rows (it needs
    as many rows as middle units). "random": as qnet's ``s seed`` then
    ``ci init_range``.
init_range : float, default 0.25
    The random weights lie between -init_range and +init_range (init
    "random" only).
seed : int, default 1
    The seed of either start, 0 to 32767.
schedule : sequence of (passes, upper_rate, lower_rate), default qnet-prep's
    Each step is qnet's ``e upper_rate lower_rate`` and then ``r passes``:
    the output weights move toward the targets by upper_rate, the winning
    prototype toward its row by lower_rate. A run stops early, as ``r``
    does, when every training row is right by the tolerance.
tolerance : float, default {tolerance}
    A row is right when every output lies within it of its target; above
    0 and below 1.
threads : int or None, default None
    Threads that evaluate a set; None as the environment's QNET_THREADS
    says, else every processor the process may use.
engine : "fast" or "reference", default "fast"
    The vector kernels or the plain loops: the same results, bit for bit.

Attributes
----------
{attributes}n_features_in_ : the number of inputs.
middle_units_ : the middle layer's size.
pass_count_ : the training passes made, as a saved weight file records them.

{notes} The inputs are not scaled: put a StandardScaler first
(``make_pipeline(StandardScaler(), qnet.{name}())``), so that every input
counts alike in the distances (and, from a random start, the data lie around
the prototypes, which start around 0). A Ctrl-C during fit ends it
after the pass under way; the estimator keeps the passes made and
KeyboardInterrupt is raised.
"""


def _described(kind):
    return _DESCRIPTION.format(name=kind.capitalize(), kind=kind, **_DESCRIPTIONS[kind])


def _is_int(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _is_real(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


class _Network(BaseEstimator):
    """What both estimators share: the parameters, the session, the files."""

    _classification = None

    def _keep_parameters(self, given):
        # As scikit-learn asks: each parameter kept as given, checked at fit.
        for name in self._get_param_names():
            setattr(self, name, given[name])

    def _check_parameters(self):
        if self.middle_units is not None and not (
            _is_int(self.middle_units) and 1 <= self.middle_units <= _LARGEST_LAYER
        ):
            raise ValueError(
                f"middle_units must be None or a whole number from 1 to {_LARGEST_LAYER}, "
                f"not {self.middle_units!r}"
            )
        if self.init not in ("samples", "random"):
            raise ValueError(f'init must be "samples" or "random", not {self.init!r}')
        if not (_is_real(self.init_range) and self.init_range >= 0 and np.isfinite(self.init_range)):
            raise ValueError(f"init_range must be a number of at least 0, not {self.init_range!r}")
        if not (_is_int(self.seed) and 0 <= self.seed <= _LARGEST_SEED):
            raise ValueError(f"seed must be a whole number from 0 to {_LARGEST_SEED}, not {self.seed!r}")
        if not (_is_real(self.tolerance) and 0 < self.tolerance < 1):
            raise ValueError(f"tolerance must lie above 0 and below 1, not {self.tolerance!r}")
        if self.threads is not None and not (_is_int(self.threads) and self.threads >= 1):
            raise ValueError(f"threads must be None or a whole number of at least 1, not {self.threads!r}")
        if self.engine not in ("fast", "reference"):
            raise ValueError(f'engine must be "fast" or "reference", not {self.engine!r}')
        return self._checked_schedule()

    def _checked_schedule(self):
        try:
            steps = [tuple(step) for step in self.schedule]
        except TypeError:
            steps = None
        if not steps:
            raise ValueError(
                "schedule must be a list of (passes, upper_rate, lower_rate) steps, "
                f"not {self.schedule!r}"
            )
        for step in steps:
            if not (
                len(step) == 3
                and _is_int(step[0])
                and step[0] >= 1
                and all(_is_real(rate) and rate >= 0 and np.isfinite(rate) for rate in step[1:])
            ):
                raise ValueError(
                    "each step of schedule is (passes, upper_rate, lower_rate): passes a whole "
                    f"number of at least 1, the rates numbers of at least 0, not {step!r}"
                )
        return steps

    def _new_session(self, inputs, middle, outputs):
        session = _qnet.Session()
        session.set_engine(self.engine)
        if self.threads is not None:
            session.set_threads(self.threads)
        session.make_network(inputs, middle, outputs)
        session.set_classification(self._classification)
        session.set_tolerance(self.tolerance)
        # Where qnet writes the name of the command file that made the weights.
        session.set_file_name("python")
        return session

    def _fit_session(self, X, steps, outputs, set_patterns, fitted):
        """Makes, starts and trains the network; the fitted attributes (and
        those of fitted, which describe the targets) are set as soon as it
        exists, so that a failure before leaves an earlier fit whole and a
        Ctrl-C during training keeps the passes made."""
        rows, inputs = X.shape
        middle = self.middle_units
        if middle is None:
            middle = _qnet.suggested_middle_units(rows, outputs)
        session = self._new_session(inputs, middle, outputs)
        set_patterns(session)
        if self.init == "samples":
            session.start_on_patterns(self.seed)
        else:
            session.set_seed(self.seed)
            session.randomize_weights(self.init_range)
        vars(self).update(fitted)
        self._session = session
        self.middle_units_ = middle
        self.pass_count_ = 0
        try:
            for passes, upper, lower in steps:
                session.set_rates(upper, lower)
                session.train(passes)
        finally:
            self.pass_count_ = session.pass_count
        return self

    def _outputs(self, X):
        check_is_fitted(self, "_session")
        X = self._validate_data(X, dtype=np.float32, order="C", reset=False)
        return X, self._session.outputs(X)

    def save_weights(self, path):
        """Writes the weights as qnet's ``sw`` does: a header line with the
        pass count and the layer sizes, then one line for each weight.

        Raises OSError when the file cannot be written; the old file, if any,
        stays as it was.
        """
        check_is_fitted(self, "_session")
        self._session.save_weights(os.fspath(path))
        return self

    def load_weights(self, path):
        """Reads a weight file that qnet (or ``save_weights``) wrote: the
        network takes the file's layer sizes, weights and pass count, and the
        estimator is fitted. The parameters engine, threads and tolerance
        apply; the others describe a fit and are not used.

        Raises OSError for a file that cannot be read or holds no weights,
        ValueError for one that is not of three layers.
        """
        path = os.fspath(path)
        self._check_parameters()
        _, sizes, _ = _qnet.read_weight_file_header(path)
        if len(sizes) != 3:
            raise ValueError(
                f"{path}: the weights of a network of {len(sizes)} layers; "
                "the estimators take three (inputs, middle units, outputs)"
            )
        inputs, middle, outputs = sizes
        session = self._new_session(inputs, middle, outputs)
        session.restore_weights(path)
        if getattr(self, "n_features_in_", inputs) != inputs and hasattr(self, "feature_names_in_"):
            del self.feature_names_in_
        self._loaded(outputs)
        self._session = session
        self.n_features_in_ = inputs
        self.middle_units_ = middle
        self.pass_count_ = session.pass_count
        return self

    def __getstate__(self):
        # A copy: the base class may give the instance's own dictionary.
        state = dict(super().__getstate__())
        session = state.pop("_session", None)
        if session is not None:
            state["_weights"] = (session.weights(2), session.weights(3), session.pass_count)
        return state

    def __setstate__(self, state):
        weights = state.pop("_weights", None)
        super().__setstate__(state)
        if weights is not None:
            middle_weights, output_weights, pass_count = weights
            session = self._new_session(
                middle_weights.shape[1] - 1, middle_weights.shape[0], output_weights.shape[0]
            )
            session.set_weights(2, middle_weights)
            session.set_weights(3, output_weights)
            session.set_pass_count(pass_count)
            self._session = session


class Classifier(ClassifierMixin, _Network):
    __doc__ = _described("classifier")

    _classification = True

    def __init__(
        self,
        middle_units=None,
        init="samples",
        init_range=0.25,
        seed=1,
        schedule=STARTER_SCHEDULE,
        tolerance=0.4,
        threads=None,
        engine="fast",
    ):
        self._keep_parameters(locals())

    def fit(self, X, y):
        """Trains a new network on X and the labels y (the same rows in the same order)."""
        steps = self._check_parameters()
        X, y = self._validate_data(X, y, dtype=np.float32, order="C")
        check_classification_targets(y)
        classes, numbers = np.unique(y, return_inverse=True)
        class_numbers = np.ascontiguousarray(numbers + 1, dtype=np.intc)
        return self._fit_session(
            X,
            steps,
            len(classes),
            lambda session: session.set_training_classes(X, class_numbers),
            {"classes_": classes},
        )

    def predict(self, X):
        """The class of the largest output, the earliest of equal ones (qnet's
        "(MAX)" rule); a row whose outputs are all at or below -31, which that
        rule gives no class, gets the class of the largest all the same."""
        check_is_fitted(self, "_session")
        X = self._validate_data(X, dtype=np.float32, order="C", reset=False)
        numbers = self._session.classes(X)
        none = numbers == 0
        if none.any():
            numbers[none] = np.argmax(self._session.outputs(X[none]), axis=1) + 1
        return self.classes_[numbers - 1]

    def predict_proba(self, X):
        """The output units' values as shares: negative values count as 0 and
        each row is divided by its sum, so that it sums to 1. A row with no
        positive output gives its whole share to the class that predict
        gives."""
        X, outputs = self._outputs(X)
        shares = np.clip(outputs.astype(np.float64), 0.0, None)
        sums = shares.sum(axis=1)
        empty = sums == 0
        if empty.any():
            shares[empty] = 0.0
            shares[empty, np.argmax(outputs[empty], axis=1)] = 1.0
            sums[empty] = 1.0
        return shares / sums[:, np.newaxis]

    def _loaded(self, outputs):
        classes = getattr(self, "classes_", None)
        if classes is None or len(classes) != outputs:
            self.classes_ = np.arange(1, outputs + 1)


class Regressor(RegressorMixin, _Network):
    __doc__ = _described("regressor")

    _classification = False

    def __init__(
        self,
        middle_units=None,
        init="samples",
        init_range=0.25,
        seed=1,
        schedule=STARTER_SCHEDULE,
        tolerance=0.1,
        threads=None,
        engine="fast",
    ):
        self._keep_parameters(locals())

    def fit(self, X, y):
        """Trains a new network on X and the targets y, one column each (the
        same rows in the same order)."""
        steps = self._check_parameters()
        X, y = self._validate_data(
            X, y, dtype=np.float32, order="C", multi_output=True, y_numeric=True
        )
        targets = np.ascontiguousarray(y.reshape(len(y), -1), dtype=np.float32)
        if not np.isfinite(targets).all():
            raise ValueError("y holds a value that is too large for a 32-bit float")
        return self._fit_session(
            X,
            steps,
            targets.shape[1],
            lambda session: session.set_training_targets(X, targets),
            {"n_outputs_": targets.shape[1], "_single_output": y.ndim == 1},
        )

    def predict(self, X):
        """The output units' values: one column for each target, or one value
        a row when y was one-dimensional."""
        _, outputs = self._outputs(X)
        outputs = outputs.astype(np.float64)
        return outputs[:, 0] if self._single_output else outputs

    def _loaded(self, outputs):
        if getattr(self, "n_outputs_", None) != outputs:
            self._single_output = outputs == 1
        self.n_outputs_ = outputs

    def _more_tags(self):
        return {"multioutput": True}
