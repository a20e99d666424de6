"""scikit-learn's own checks of an estimator, one test each, for both."""

from sklearn.utils.estimator_checks import parametrize_with_checks

import qnet


@parametrize_with_checks([qnet.Classifier(), qnet.Regressor()])
def test_scikit_learn_check(estimator, check):
    check(estimator)
