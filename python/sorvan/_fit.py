"""The classic per-trace fit: ``sorvan fit`` for one trace, kept in memory."""
from __future__ import annotations

import warnings
from dataclasses import dataclass
from typing import Mapping, Optional, Sequence, Union

import numpy as np

from . import _core
from ._traces import TraceLike, _columns, _inputs


@dataclass
class FitResult:
    """An N-state hidden Markov model of one trace and its idealised path.

    ``max_log_probability`` is the report's first value: the log probability of the best path
    (Baum-Welch: the maximum log-likelihood). ``means`` are the levels ascending, ``width`` the
    common noise width, ``transition_probabilities[i, j]`` per point. ``path`` is the state of
    each point (0 = lowest mean) and ``path_values`` its level; ``dwells`` has one row per state
    change (value left, value entered, points in the stay). ``report_rows`` are the rows of the
    report file (from, to, probability, dwell fraction, transitions) and ``signal_sigma`` the
    spread of the FRET values around the path.
    """

    name: str
    states: int
    method: str
    points: int
    max_log_probability: float
    means: np.ndarray
    width: float
    transition_probabilities: np.ndarray
    signal_sigma: float
    report_rows: np.ndarray
    dwells: np.ndarray
    path: np.ndarray
    path_values: np.ndarray
    fret: np.ndarray
    iterations: int
    evaluations: int
    messages: list


def fit(trace: TraceLike, states: int = 2, method: str = "traditional", guesses: Optional[Sequence[float]] = None, *,
        layout: str = "auto", time: Optional[str] = None,
        columns: Optional[Mapping[str, Union[str, int]]] = None) -> FitResult:
    """Fits one trace as ``sorvan fit`` does, without writing its path, dwell and report files.

    Args:
        trace: a file of one trace, a :class:`Trace`, or a dict of arrays.
        states: N, 2..10.
        method: ``"traditional"`` (the most probable state path, Powell's method) or
            ``"baum-welch"`` (maximum likelihood over all paths).
        guesses: starting means, N values.
        layout, time, columns: how a trace file is read (see :func:`read_traces`).

    Raises:
        ValueError: bad options, or the trace could not be fitted (the command's message).
        OSError: the file cannot be read.
        KeyboardInterrupt: Ctrl-C, raised once the fit in progress returns (it cannot be stopped
            part-way; a fit of one trace takes well under a second).
    """
    items = _inputs(trace)
    if len(items) != 1:
        raise ValueError("fit takes one trace; fit each of many in a loop")
    d = _core.fit(items[0], int(states), method, None if guesses is None else [float(g) for g in guesses], layout,
                  time, _columns(columns))
    for message in d["messages"]:
        warnings.warn(message, UserWarning, stacklevel=2)
    return FitResult(
        name=d["name"], states=d["states"], method=d["method"], points=d["points"],
        max_log_probability=d["max_log_probability"], means=np.array(d["means"]), width=d["width"],
        transition_probabilities=np.array(d["transition_probabilities"]), signal_sigma=d["signal_sigma"],
        report_rows=np.array(d["report_rows"], dtype=float).reshape(-1, 5),
        dwells=np.array(d["dwells"], dtype=float).reshape(-1, 3), path=d["path"], path_values=d["path_values"],
        fret=d["fret"], iterations=d["iterations"], evaluations=d["evaluations"], messages=list(d["messages"]))
