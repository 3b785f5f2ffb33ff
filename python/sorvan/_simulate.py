"""Traces of a kinetic model whose answer is known, in memory: ``sorvan simulate`` without files."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Optional, Sequence

import numpy as np

from . import _core
from ._kinetics import Progress
from ._traces import Trace


@dataclass
class Simulation:
    """Simulated traces and the truth: ``truth`` holds the model (``fret``, ``rates``, ``dt``),
    the ``seed`` and ``realised_rates``, the jumps that really happened per second spent in the
    from-state (NaN where a state was never visited): the best any analysis can recover. Each
    trace's own truth is in its ``truth``."""

    traces: list
    truth: dict


def simulate(fret: Sequence[float] = (0.25, 0.75), rates: Sequence[Sequence[float]] = ((0.0, 1.0), (2.0, 0.0)),
             dt: float = 0.1, frames: int = 1000, traces: int = 100, seed: int = 1, *,
             progress: Optional[Progress] = None, **settings: Any) -> Simulation:
    """Simulates traces as ``sorvan simulate`` does, without writing files.

    Args:
        fret: the FRET efficiency of each state.
        rates: ``rates[i][j]``, the rate from state i to j in s^-1 (the diagonal 0 or minus its row's sum).
        dt: the exposure time of one frame in s.
        frames: frames per trace (before bleaching).
        traces: the number of traces.
        seed: the seed; the same seed gives the same traces as the command's files.
        progress: called as ``progress(stage, done, total)`` while it runs.
        settings: the command's other options by their names with ``_`` for ``-``:
            ``intensity``, ``intensity_spread``, ``noise`` (default 9 % of the intensity),
            ``shot_noise``, ``photons``, ``background``, ``drift``, ``bleach``,
            ``acceptor_bleach``, ``donor_bleach``, ``blink_rate``, ``blink_return``,
            ``fret_offset``, ``donor_only``, ``acceptor_only``, ``double_molecule``, ``gamma``,
            ``gamma_spread``, ``leakage``, ``direct_excitation``, ``emccd_gain``, ``blur``.

    Returns:
        A :class:`Simulation`; its traces carry ``dt`` and go straight into :func:`kinetics`.

    Raises:
        ValueError: the model or a setting is not valid (the command's message).
    """
    made, truth = _core.simulate([float(e) for e in fret], [[float(k) for k in row] for row in rates], float(dt),
                                 int(frames), int(traces), int(seed), dict(settings), progress)
    truth["rates"] = np.array(truth["rates"])
    truth["realised_rates"] = np.array(truth["realised_rates"])
    out = []
    for d in made:
        out.append(Trace(name=d["name"], donor=d["donor"], acceptor=d["acceptor"], fret=d["fret"], dt=float(dt),
                         acceptor_direct=d["acceptor_direct"], time=d["time"],
                         notes=[f"simulated with frames of {dt:g} s"], dt_from_file=True,
                         time_note=f"simulated with frames of {dt:g} s",
                         truth=dict(d["truth"], true_fret=d["true_fret"])))
    return Simulation(out, truth)
