"""Sorvan from Python: single-molecule FRET traces in, kinetics out.

The same libraries as the ``sorvan`` command, called in-process: numpy arrays or trace files
in, numbers, reports and matplotlib figures out.

>>> import sorvan
>>> sim = sorvan.simulate(fret=[0.25, 0.75], rates=[[0, 1.0], [2.0, 0]], traces=40, seed=5)
>>> result = sorvan.kinetics(sim.traces, states=2, bootstrap=0, select="none")
>>> result.rate_matrix            # s^-1, the same numbers `sorvan kinetics` writes
>>> print(result.report())        # the text of kinetics.txt

Functions: :func:`read_traces`, :func:`kinetics`, :func:`curate`, :func:`simulate`,
:func:`fit`. Errors are raised as ``ValueError`` (values or options that cannot be used) or
``OSError`` (files), with the command's messages; Ctrl-C stops a fit within a second with
``KeyboardInterrupt``.
"""
from ._core import __version__
from ._traces import Trace, read_traces
from ._kinetics import KineticsResult, FigureFile, kinetics
from ._curate import Selection, SelectionRow, curate
from ._simulate import Simulation, simulate
from ._fit import FitResult, fit

__all__ = [
    "__version__",
    "Trace",
    "read_traces",
    "KineticsResult",
    "FigureFile",
    "kinetics",
    "Selection",
    "SelectionRow",
    "curate",
    "Simulation",
    "simulate",
    "FitResult",
    "fit",
]
