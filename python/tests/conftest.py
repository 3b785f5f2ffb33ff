"""Shared fixtures: the command line built beside the module, and small simulated traces."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import sorvan

EXAMPLES = pathlib.Path(os.environ.get("SORVAN_EXAMPLES", pathlib.Path(__file__).resolve().parents[2] / "examples"))


@pytest.fixture(scope="session")
def sorvan_program():
    """The sorvan program of this build (set by CTest), to compare the module with."""
    program = os.environ.get("SORVAN_PROGRAM")
    if not program:
        pytest.skip("SORVAN_PROGRAM is not set (CTest sets it to the sorvan of this build)")
    return program


def run_command(program, *args, cwd=None):
    done = subprocess.run([program, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done


@pytest.fixture(scope="session")
def three_state():
    """Twelve traces of a three-state model: enough for a fit of three states in a few seconds."""
    rates = [[0, 1.5, 0.5], [1.0, 0, 1.0], [0.5, 1.5, 0]]
    return sorvan.simulate(fret=[0.2, 0.5, 0.8], rates=rates, dt=0.1, frames=400, traces=12, seed=3)


def write_plain(folder, traces):
    """The traces as plain trace files with every digit, so that the command reads the very numbers."""
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for t in traces:
        path = folder / f"{t.name}.dat"
        np.savetxt(path, np.column_stack([t.time, t.donor, t.acceptor]), fmt="%.17g")
        paths.append(path)
    return paths
