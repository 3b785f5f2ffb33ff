"""The global kinetic model of a batch of traces: ``sorvan kinetics`` from Python."""
from __future__ import annotations

import copy
import json
import os
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Mapping, Optional, Sequence, Union

import numpy as np

from . import _core
from ._traces import TraceLike, _columns, _inputs

#: A progress callback: ``progress(stage, done, total)``, called on the calling thread.
Progress = Callable[[str, int, int], Any]

_SKIPPED_NAMED = 10  # as the command: a long list of left-out traces is summarised


@dataclass(frozen=True)
class FigureFile:
    """One of the command's figures: its file name without extension, the PNG bytes, the SVG
    text and what the figure says in words beside its curves."""

    name: str
    png: bytes
    svg: str
    notes: list

    def _repr_png_(self) -> bytes:
        return self.png


class KineticsResult:
    """A kinetic model fitted to a batch of traces, with the command's reports.

    The numbers are those of ``kinetics.json`` (:meth:`to_dict`); states are numbered from 1 in
    the reports and from 0 in the arrays.
    """

    def __init__(self, run: Any) -> None:
        self._run = run
        self._dict = json.loads(run.json())

    def __repr__(self) -> str:
        return f"<sorvan.KineticsResult: {self.states} states>\n" + self.rate_table()

    @property
    def states(self) -> int:
        """The number of states of the model."""
        return self._dict["states"]

    @property
    def rate_matrix(self) -> np.ndarray:
        """The rate matrix K in s^-1: ``K[i, j]`` from state i to j, rows summing to 0."""
        return self._run.rate_matrix

    @property
    def levels(self) -> np.ndarray:
        """The FRET level of each state (efficiencies under the photon-count model)."""
        return self._run.levels

    @property
    def sigma(self) -> Optional[float]:
        """The noise width of a frame's FRET value; ``None`` under the photon-count model."""
        sigma = self._dict["sigma"]
        return None if sigma is None else sigma["value"]

    @property
    def intervals(self) -> dict:
        """The 95 % intervals: ``method`` and ``description`` in words, ``rate_low`` and
        ``rate_high`` (arrays like :attr:`rate_matrix`, NaN where there is none), ``levels`` (an
        array of low, high per state) and ``sigma`` (low, high)."""
        n = self.states
        low = np.full((n, n), np.nan)
        high = np.full((n, n), np.nan)
        for r in self._dict["rates"]:
            low[r["from"] - 1, r["to"] - 1] = _number(r["interval"]["low"])
            high[r["from"] - 1, r["to"] - 1] = _number(r["interval"]["high"])
        levels = np.array([[_number(l["interval"]["low"]), _number(l["interval"]["high"])]
                           for l in self._dict["levels"]])
        sigma = self._dict["sigma"]
        return {
            "method": self._dict["intervals"]["method"],
            "description": self._dict["intervals"]["description"],
            "rate_low": low,
            "rate_high": high,
            "levels": levels,
            "sigma": None if sigma is None else (_number(sigma["interval"]["low"]), _number(sigma["interval"]["high"])),
        }

    @property
    def log_likelihood(self) -> float:
        """The log-likelihood of the fitted model, summed over traces."""
        return _number(self._dict["fit"]["log_likelihood"])

    @property
    def state_counts(self) -> list:
        """One dict per number of states tried: states, log_likelihood, parameters, bic,
        converged, chosen and why it was passed over (``passed_over``)."""
        return copy.deepcopy(self._dict["state_counts"])

    @property
    def schemes(self) -> Optional[list]:
        """The ranked kinetic schemes of a search (``levels=``), best first; ``None`` without one."""
        schemes = self._dict["schemes"]
        return None if schemes is None else copy.deepcopy(schemes["ranked"])

    @property
    def selection(self) -> Optional[dict]:
        """How the traces and frames fitted were chosen: method, traces, kept, why others were dropped."""
        return copy.deepcopy(self._dict["selection"])

    @property
    def converged(self) -> bool:
        """Whether the fit met its tolerance; do not trust the rates when it did not."""
        return bool(self._dict["converged"])

    @property
    def notes(self) -> list:
        """Decisions made for the user on the way (a selection table used, ...)."""
        return list(self._run.notes)

    @property
    def warnings(self) -> list:
        """Assumptions to check and files read in part, as the command warns of them."""
        return list(self._run.warnings)

    def to_dict(self) -> dict:
        """Everything ``kinetics.json`` holds, as Python values."""
        return copy.deepcopy(self._dict)

    def report(self) -> str:
        """The text of ``kinetics.txt``."""
        return self._run.text()

    def rate_table(self) -> str:
        """The rate table ``sorvan kinetics`` prints."""
        return self._run.rate_table()

    def save(self, folder: Union[str, "os.PathLike[str]"]) -> list:
        """Writes the command's files (kinetics.txt, kinetics.json, the figures as PNG and SVG,
        and the selection used) into ``folder``, made when missing. An earlier run's files there
        are kept under their time, as the command keeps them. Returns the paths written.

        Raises:
            OSError: the folder cannot be made or written, or another run is writing into it.
        """
        return list(self._run.save(os.fspath(folder))["files"])

    def figures(self) -> list:
        """The command's own figures, drawn as it draws them (:class:`FigureFile`)."""
        return [FigureFile(name, png, svg, list(notes)) for name, png, svg, notes in self._run.figure_files()]

    def plot(self) -> dict:
        """The figures as matplotlib figures, from this result's numbers: ``"dwells"`` (the
        survival of the dwells at each level with the model's prediction), ``"histogram"`` (the
        FRET values of the frames fitted with the levels), ``"traces"`` (the first traces with
        their most likely path) and, when more than one number of states was tried, ``"bic"``.
        """
        from ._plot import plot_result

        return plot_result(self)


def _number(value: Any) -> float:
    return float("nan") if value is None else float(value)


def _pairs_text(forbid: Union[str, Sequence[Sequence[int]]]) -> str:
    if isinstance(forbid, str):
        return forbid
    return ",".join(f"{int(a)}-{int(b)}" for a, b in forbid)


def _levels_text(level_of: Union[str, Sequence[int]]) -> str:
    if isinstance(level_of, str):
        return level_of
    return ",".join(str(int(level)) for level in level_of)


def _select_text(select: Union[str, "os.PathLike[str]"]) -> str:
    select = os.fspath(select)
    return "" if select == "auto" else select


def kinetics(traces: Union[TraceLike, Sequence[TraceLike]], dt: Optional[float] = None, states: Optional[int] = None,
             levels: Optional[int] = None, level_of: Union[None, str, Sequence[int]] = None,
             forbid: Union[None, str, Sequence[Sequence[int]]] = None, select: Union[str, "os.PathLike[str]"] = "auto",
             emission: str = "auto", intervals: str = "auto", bootstrap: int = 200, jobs: int = 0, seed: int = 1, *,
             max_states: int = 4, force_dt: bool = False, blur: bool = True, molecule_offsets: bool = True,
             layout: str = "auto", time: Optional[str] = None, columns: Optional[Mapping[str, Union[str, int]]] = None,
             progress: Optional[Progress] = None) -> KineticsResult:
    """Fits one kinetic model to all traces at once, as ``sorvan kinetics`` does.

    Rates are shared by every molecule, a frame averages the levels visited during it, and the
    95 % intervals are over molecules. The same traces and options give the command's numbers.

    Args:
        traces: file paths, :class:`Trace` objects (from :func:`read_traces` or
            :func:`simulate`), or dicts of numpy arrays ``{"donor": d, "acceptor": a}`` (or
            ``{"fret": e}``), optionally with ``"name"`` and ``"dt"``.
        dt: the frame time in s (``--dt``); ``None``: the step of the traces' own times.
        states: the number of states (``--states``); ``None``: the lowest BIC of 1..max_states.
        levels: search the kinetic schemes of the states on this many FRET levels (``--levels``).
        level_of: the FRET level of each state, e.g. ``[1, 1, 2, 2]`` or ``"1,1,2,2"``.
        forbid: transitions fixed to rate 0, e.g. ``[(1, 3), (3, 1)]`` or ``"1-3,3-1"``.
        select: ``"auto"`` (a selection.tsv beside the trace files where it names them, else
            curation), ``"curate"``, ``"none"`` (every frame of every trace) or a selection table.
        emission: ``"auto"``, ``"counts"`` (photon counts) or ``"gaussian"``.
        intervals: ``"auto"``, ``"bootstrap"`` or ``"sandwich"``.
        bootstrap: resamples over molecules for the intervals (0: none).
        jobs: threads (0: one per core); the result does not depend on it.
        seed: seed of the bootstrap.
        max_states, force_dt, blur, molecule_offsets: as ``--max-states``, ``--force-dt``,
            ``--no-blur`` and ``--no-offsets``.
        layout, time, columns: how trace files are read (see :func:`read_traces`).
        progress: called as ``progress(stage, done, total)`` on the calling thread while the fit
            runs; an exception it raises stops the fit and is raised here.

    Returns:
        A :class:`KineticsResult`.

    Raises:
        ValueError: an option or a trace cannot be used, or nothing is left to fit (the
            command's message).
        OSError: a trace file cannot be read.
        KeyboardInterrupt: Ctrl-C; the fit stops within a second.
    """
    given = {"dt": dt, "states": states, "levels": levels, "level_of": level_of, "forbid": forbid,
             "select": None if select == "auto" else os.fspath(select),
             "emission": None if emission == "auto" else emission,
             "intervals": None if intervals == "auto" else intervals,
             "bootstrap": None if bootstrap == 200 else bootstrap, "seed": None if seed == 1 else seed,
             "max_states": None if max_states == 4 else max_states, "force_dt": force_dt or None,
             "blur": None if blur else False, "molecule_offsets": None if molecule_offsets else False}
    call = "sorvan.kinetics(" + ", ".join(f"{k}={v!r}" for k, v in given.items() if v is not None) + ") from Python"
    run = _core.kinetics(_inputs(traces), dt or 0.0, bool(force_dt), int(states or 0), int(max_states),
                         int(levels or 0), "" if level_of is None else _levels_text(level_of),
                         "" if forbid is None else _pairs_text(forbid), _select_text(select), emission, intervals,
                         int(bootstrap), int(jobs), int(seed), bool(blur), bool(molecule_offsets), layout, time,
                         _columns(columns), call, progress)
    result = KineticsResult(run)
    for warning in run.warnings:
        warnings.warn(warning, UserWarning, stacklevel=2)
    skipped = result._dict["skipped"]
    for s in skipped[:_SKIPPED_NAMED]:
        warnings.warn(f"{s['file']}: skipped: {s['reason']}", UserWarning, stacklevel=2)
    if len(skipped) > _SKIPPED_NAMED:
        warnings.warn(f"and {len(skipped) - _SKIPPED_NAMED} more traces skipped; to_dict()['skipped'] lists them all",
                      UserWarning, stacklevel=2)
    if not result.converged:
        warnings.warn(f"the fit of {result.states} states did not converge ({result._dict['fit']['message']}); "
                      "do not trust the rates", RuntimeWarning, stacklevel=2)
    return result
