"""matplotlib figures of a kinetic result, drawn from its numbers (matplotlib is needed only here)."""
from __future__ import annotations

from typing import Any

import numpy as np

_TRACES_SHOWN = 4


def _survival(dwells: np.ndarray) -> tuple:
    times = np.sort(dwells)
    fraction = 1.0 - np.arange(1, len(times) + 1) / len(times)
    return times, fraction


def plot_result(result: Any) -> dict:
    import matplotlib.pyplot as plt

    d = result._dict
    run = result._run
    levels = np.asarray(result.levels)
    figures = {}

    # The dwells at each level against the survival the fitted scheme predicts.
    fig, ax = plt.subplots(figsize=(6, 4))
    for (level, _states, dwells), summary in zip(run.level_dwells, d["level_dwells"]):
        if len(dwells) == 0:
            continue
        times, fraction = _survival(np.asarray(dwells))
        line, = ax.step(times, fraction, where="post", label=f"E = {level:.3f}: {len(dwells)} dwells")
        t = np.linspace(0.0, times[-1], 200)
        predicted = sum(term["weight"] * np.exp(-term["rate"] * t) for term in summary["predicted"])
        ax.plot(t, predicted, "--", color=line.get_color())
    ax.set_yscale("log")
    ax.set_xlabel("dwell time (s)")
    ax.set_ylabel("fraction longer")
    ax.set_title("Dwells along the most likely paths; dashed: the model")
    if ax.get_legend_handles_labels()[0]:
        ax.legend()
    figures["dwells"] = fig

    # The FRET values of the frames fitted, with the fitted levels.
    fitted = run.selected_traces()
    values = [fret[unobserved == 0] if len(unobserved) else fret for _id, fret, unobserved in fitted]
    fig, ax = plt.subplots(figsize=(6, 4))
    if values:
        ax.hist(np.concatenate(values), bins=100, color="0.6")
    for k, level in enumerate(levels):
        ax.axvline(level, color=f"C{k}", label=f"state {k + 1}: {level:.3f}")
    ax.set_xlabel("FRET")
    ax.set_ylabel("frames")
    ax.set_title(f"{d['frames']} frames of {len(fitted)} traces")
    ax.legend()
    figures["histogram"] = fig

    # The first traces with their most likely path (each molecule's own offset added).
    offsets = [m["offset"] for m in d["molecules"]["per_molecule"]] if d["molecules"] else []
    shown = list(zip(fitted, run.paths))[:_TRACES_SHOWN]
    fig, axes = plt.subplots(max(1, len(shown)), 1, figsize=(8, 1.8 * max(1, len(shown))), squeeze=False)
    for k, ((name, fret, _unobserved), path) in enumerate(shown):
        ax = axes[k][0]
        t = np.arange(len(fret)) * result._run.dt
        offset = offsets[k] if k < len(offsets) and offsets[k] is not None else 0.0
        ax.plot(t, fret, color="0.5", lw=0.8)
        ax.step(t, levels[np.asarray(path)[: len(fret)]] + offset, where="post", color="C3")
        ax.set_ylabel("FRET")
        ax.set_title(name, fontsize="small")
    axes[-1][0].set_xlabel("time (s)")
    fig.tight_layout()
    figures["traces"] = fig

    if len(d["state_counts"]) > 1:
        fig, ax = plt.subplots(figsize=(4, 3))
        counts = d["state_counts"]
        ax.plot([c["states"] for c in counts], [c["bic"] for c in counts], "o-")
        chosen = [c for c in counts if c["chosen"]]
        if chosen:
            ax.plot([chosen[0]["states"]], [chosen[0]["bic"]], "o", color="C3", label="chosen")
            ax.legend()
        ax.set_xlabel("states")
        ax.set_ylabel("BIC")
        figures["bic"] = fig
    return figures
