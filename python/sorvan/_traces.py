"""Traces: read from files, or made from the user's own arrays."""
from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any, Iterable, Mapping, Optional, Sequence, Union

import numpy as np

from . import _core

PathLike = Union[str, "os.PathLike[str]"]
#: What every function taking traces accepts, item by item: a file path, a :class:`Trace`, or a
#: dict of arrays ``{"donor": ..., "acceptor": ...}`` (or ``{"fret": ...}``), optionally with
#: ``"name"`` and ``"dt"``.
TraceLike = Union[PathLike, "Trace", Mapping[str, Any]]


@dataclass
class Trace:
    """One molecule: its intensities per frame (numpy arrays) and what the reader found.

    ``donor`` and ``acceptor`` are ``None`` for a file of FRET values only; ``fret`` is then what
    the file gives, else acceptor / (donor + acceptor) as every fit computes it.
    ``acceptor_direct`` is the acceptor under its own excitation where the file has it.
    ``dt`` is the frame time in seconds where the file's times give it (else ``None``), and
    ``notes`` say how the reader decided what the times are.
    """

    name: str
    donor: Optional[np.ndarray]
    acceptor: Optional[np.ndarray]
    fret: np.ndarray
    dt: Optional[float] = None
    acceptor_direct: Optional[np.ndarray] = None
    time: Optional[np.ndarray] = None
    file: Optional[str] = None
    notes: list = field(default_factory=list)
    dt_from_file: bool = False
    truth: Optional[dict] = None  # what really happened, for a simulated trace
    time_note: str = field(default="", repr=False)  # how the reader took the times, for the reports

    def __len__(self) -> int:
        return len(self.fret)

    def __repr__(self) -> str:
        dt = f", dt={self.dt:g} s" if self.dt else ""
        return f"Trace({self.name!r}, {len(self)} frames{dt})"

    def _as_input(self) -> dict:
        item: dict = {"name": self.name, "file": self.file or "", "dt": self.dt or 0.0,
                      "dt_from_file": self.dt_from_file,
                      "time_note": self.time_note}
        if self.donor is not None and self.acceptor is not None:
            item.update(donor=self.donor, acceptor=self.acceptor, acceptor_direct=self.acceptor_direct)
        else:
            item["fret"] = self.fret
        return item


def _trace_from_reader(d: dict) -> Trace:
    notes = [d["time_note"]] if d["time_note"] else []
    if d["fret_only"]:
        notes.append("FRET values only, no intensities")
    return Trace(name=d["name"], donor=d["donor"], acceptor=d["acceptor"], fret=d["fret"], dt=d["dt"],
                 acceptor_direct=d["acceptor_direct"], time=d["time"], file=d["file"], notes=notes,
                 dt_from_file=d["dt_from_file"], time_note=d["time_note"])


def read_traces(paths: Union[PathLike, Iterable[PathLike]], layout: str = "auto", time: Optional[str] = None,
                dt: Optional[float] = None, columns: Optional[Mapping[str, Union[str, int]]] = None) -> list:
    """Reads every trace of every file, in any layout the command reads.

    Args:
        paths: a file or a list of files.
        layout: ``"auto"`` (found from the content), ``"plain"``, ``"columns"``, ``"pairs"``,
            ``"stacked"``, ``"traces"`` or ``"smd"`` (the command's ``--format``).
        time: what a time column holds, ``"s"``, ``"ms"`` or ``"frame"``; ``None``: the header's
            unit, else decided from its step (``--time-unit``).
        dt: the frame time in seconds for files whose times have no unit.
        columns: columns of a table by header name or number from 1, keys ``"time"``,
            ``"donor"``, ``"acceptor"``, ``"fret"``.

    Returns:
        A list of :class:`Trace`, file by file, in file order.

    Raises:
        OSError: a file cannot be opened (``FileNotFoundError`` when it does not exist).
        ValueError: a file's content is not a trace, or an option is not one of the above.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    names = [os.fspath(p) for p in paths]
    cols = {k: str(v) for k, v in (columns or {}).items()}
    return [_trace_from_reader(d) for d in _core.read_traces(names, layout, time, cols, dt or 0.0)]


def _inputs(traces: Union[TraceLike, Sequence[TraceLike]]) -> list:
    """The traces as the compiled part takes them: all paths, or all dicts of arrays."""
    if isinstance(traces, (str, os.PathLike, Trace, Mapping)):
        traces = [traces]
    items = list(traces)
    if not items:
        raise ValueError("no traces given")
    if all(isinstance(t, (str, os.PathLike)) for t in items):
        return [os.fspath(t) for t in items]
    out = []
    for k, t in enumerate(items):
        if isinstance(t, Trace):
            out.append(t._as_input())
        elif isinstance(t, Mapping):
            item = dict(t)
            item.setdefault("name", f"trace {k + 1}")
            out.append(item)
        elif isinstance(t, (str, os.PathLike)):
            raise ValueError("give every trace as a path, or every trace as arrays, not both")
        else:
            raise ValueError(f"trace {k + 1}: give a file path, a sorvan.Trace or a dict of arrays, "
                             f"not {type(t).__name__}")
    return out


def _columns(columns: Optional[Mapping[str, Union[str, int]]]) -> dict:
    return {k: str(v) for k, v in (columns or {}).items()}
