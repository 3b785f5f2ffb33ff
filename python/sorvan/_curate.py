"""Curation: which traces, and which of their frames, a kinetic fit should use."""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import Mapping, Optional, Sequence, Union

from . import _core
from ._kinetics import Progress
from ._traces import TraceLike, _columns, _inputs


@dataclass
class SelectionRow:
    """One row of selection.tsv: whether the trace is used, why, and which frames (from 0,
    ``first``..``last`` both included; ``blinks`` are spans marked unobserved, not cut)."""

    id: str
    kept: bool
    reason: str
    first: int
    last: int
    acceptor_bleach: Optional[int] = None
    donor_bleach: Optional[int] = None
    blinks: list = field(default_factory=list)
    signal_to_noise: Optional[float] = None
    gamma: Optional[float] = None
    note: str = ""


class Selection(list):
    """The rows of every trace (a list of :class:`SelectionRow`); :meth:`to_tsv` gives the
    selection.tsv the command writes, for ``kinetics(..., select=path)``."""

    def __init__(self, rows: Sequence[SelectionRow], text: str) -> None:
        super().__init__(rows)
        self._text = text

    def to_tsv(self) -> str:
        """The text of selection.tsv for these rows."""
        return self._text


def curate(traces: Union[TraceLike, Sequence[TraceLike]], *, layout: str = "auto", time: Optional[str] = None,
           columns: Optional[Mapping[str, Union[str, int]]] = None,
           progress: Optional[Progress] = None) -> Selection:
    """Curates every trace from its intensities, as ``sorvan kinetics`` and ``sorvan select``
    do: where the dyes bleached and blinked, the frames to use, and whether to use the trace.

    Args:
        traces: as for :func:`kinetics`.
        layout, time, columns: how trace files are read (see :func:`read_traces`).
        progress: not called (curation is quick); accepted for symmetry with :func:`kinetics`.

    Returns:
        A :class:`Selection`, one row per trace in input order.
    """
    rows, text = _core.curate(_inputs(traces), layout, time, _columns(columns), progress)
    return Selection([SelectionRow(**row) for row in rows], text)
