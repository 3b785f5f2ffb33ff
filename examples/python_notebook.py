"""Sorvan from a notebook: simulate (or read) traces, fit one kinetic model to all of them,
print the report and save the figures as PNG.

Run it as it is (PYTHONPATH=build/python /usr/bin/python3 examples/python_notebook.py), or copy
the cells into a notebook. With traces of your own, replace the simulation by
    traces = sorvan.read_traces(["mol1.dat", "mol2.dat", ...])
or give arrays you extracted yourself:
    traces = [{"donor": d, "acceptor": a} for d, a in my_intensities]
"""
import matplotlib

matplotlib.use("Agg")  # draw to files; a notebook shows the figures without this line

import numpy as np

import sorvan

# 40 traces of a two-state molecule whose answer we know: FRET 0.25 and 0.75, 1.0 s^-1 from
# state 1 to 2 and 2.0 s^-1 back, 0.1 s frames.
sim = sorvan.simulate(fret=[0.25, 0.75], rates=[[0, 1.0], [2.0, 0]], dt=0.1, frames=1000, traces=40, seed=5)
print("realised rates (s^-1):\n", np.round(sim.truth["realised_rates"], 3))

# One model for all traces: the rates with 95 % intervals over molecules (a short bootstrap here).
result = sorvan.kinetics(sim.traces, states=2, bootstrap=20, seed=1)
print("rate_matrix (s^-1):\n", np.round(result.rate_matrix, 3))
print("levels:", np.round(result.levels, 3), " sigma:", round(result.sigma, 4))
print(result.report())

# The figures as matplotlib figures; save them, or let the notebook show them.
for name, figure in result.plot().items():
    figure.savefig(f"kinetics-{name}.png", dpi=100)

# The classic per-trace fit of the first trace: its idealised path and dwells.
one = sorvan.fit(sim.traces[0], states=2)
print(f"{one.name}: means {np.round(one.means, 3)}, {len(one.dwells)} dwells")
