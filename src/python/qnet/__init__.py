"""qnet's network as scikit-learn estimators.

A three-layer competitive network: the middle layer's prototype units learn
the training rows they are nearest to, and an answer is the inverse-distance
weighted mix of the three nearest prototypes' output weights. ``fit`` runs the
same engine as the program ``qnet``, so that a fit gives, bit for bit, the
weights of the qnet session it stands for, and ``save_weights`` writes the
file that session's ``sw`` writes.

    >>> from sklearn.pipeline import make_pipeline
    >>> from sklearn.preprocessing import StandardScaler
    >>> import qnet
    >>> model = make_pipeline(StandardScaler(), qnet.Classifier())

Scale the inputs (``StandardScaler``): nearness is measured over all inputs
alike, so an input in large units outweighs the others, and a random start
puts the prototypes around 0, where data off to one side leave most of them
unused.
"""

from ._qnet import __version__
from .estimators import Classifier, Regressor

__all__ = ["Classifier", "Regressor", "__version__"]
