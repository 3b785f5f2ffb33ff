"""simulate, curate and fit: the other commands' work in memory, checked against the commands."""
import shutil

import numpy as np
import pytest

import sorvan
from conftest import EXAMPLES, run_command


def test_simulate_gives_the_commands_traces_and_truth(sorvan_program, tmp_path):
    sim = sorvan.simulate(fret=[0.3, 0.7], rates=[[0, 2.0], [1.0, 0]], dt=0.05, frames=300, traces=3, seed=9)
    run_command(sorvan_program, "simulate", "--fret", "0.3,0.7", "--rates", "0,2.0;1.0,0", "--dt", 0.05,
                "--frames", 300, "--traces", 3, "--seed", 9, "--out", tmp_path, "--quiet")
    for k, trace in enumerate(sim.traces):
        written = np.loadtxt(tmp_path / f"trace{k + 1:04d}.dat")
        np.testing.assert_allclose(trace.donor, written[:, 1], atol=5e-4)  # the files keep three decimals
        np.testing.assert_allclose(trace.acceptor, written[:, 2], atol=5e-4)
        assert trace.dt == 0.05 and trace.truth["frames"] == 300
    assert sim.truth["realised_rates"].shape == (2, 2)
    assert sim.truth["realised_rates"][0, 1] == pytest.approx(2.0, rel=0.3)


def test_simulate_is_the_same_for_a_seed_and_photon_budgets_are_counts():
    a = sorvan.simulate(traces=2, frames=100, seed=4, photons=30)
    b = sorvan.simulate(traces=2, frames=100, seed=4, photons=30)
    np.testing.assert_array_equal(a.traces[1].donor, b.traces[1].donor)
    assert np.all(a.traces[0].donor == np.round(a.traces[0].donor)) and a.truth["photon_counts"]


@pytest.mark.parametrize("options, words", [
    ({"fret": [0.2, 1.5]}, "between 0 and 1"),
    ({"rates": [[0, 1]]}, "matrix"),
    ({"traces": 0}, "--traces must be 1 or more"),
    ({"photons": 20, "noise": 5}, "--photons excludes --noise"),
    ({"colour": 3}, "no setting \"colour\""),
])
def test_simulate_refuses_what_the_command_refuses(options, words):
    with pytest.raises(ValueError, match=words):
        sorvan.simulate(**options)


def test_curate_finds_the_acceptor_bleaching():
    sim = sorvan.simulate(traces=6, frames=600, seed=2, acceptor_bleach=30.0)
    rows = sorvan.curate(sim.traces)
    assert [r.id for r in rows] == [t.name for t in sim.traces]
    for row, trace in zip(rows, sim.traces):
        bleached = trace.truth["acceptor_bleach_frame"]
        if row.kept and bleached is not None:
            assert row.last < bleached <= row.last + 5
    assert rows.to_tsv().count("\n") > len(rows) and "\tkept\t" in rows.to_tsv()


def test_fit_gives_what_the_command_writes(sorvan_program, tmp_path):
    shutil.copy(EXAMPLES / "trace1.dat", tmp_path / "t1.dat")
    run_command(sorvan_program, "fit", "--states", 2, "--quiet", tmp_path / "t1.dat")
    result = sorvan.fit(tmp_path / "t1.dat", states=2)
    path_file = np.loadtxt(tmp_path / "t1path.dat")
    np.testing.assert_allclose(result.path_values, path_file[:, 4], rtol=1e-5)
    report = (tmp_path / "t1report.dat").read_text().splitlines()
    assert float(report[0].split()[-1]) == pytest.approx(result.max_log_probability, rel=1e-5)
    np.testing.assert_allclose(result.report_rows, np.loadtxt(tmp_path / "t1report.dat", skiprows=4), rtol=1e-5)
    np.testing.assert_allclose(result.dwells, np.loadtxt(tmp_path / "t1dwell.dat").reshape(-1, 3), rtol=1e-5)
    np.testing.assert_allclose(result.transition_probabilities.sum(axis=1), 1.0)
    assert not (tmp_path / "t1report.dat").read_text() == "" and len(list(tmp_path.iterdir())) == 4, \
        "the module writes no files of its own"


def test_fit_takes_arrays_and_baum_welch():
    t = sorvan.read_traces(EXAMPLES / "trace2.dat")[0]
    result = sorvan.fit({"donor": t.donor, "acceptor": t.acceptor}, states=2, method="baum-welch")
    assert result.method == "Baum-Welch" and result.points == 600
    np.testing.assert_allclose(result.means, [0.25, 0.75], atol=0.05)
    assert result.path.shape == (600,) and set(np.unique(result.path)) == {0, 1}


@pytest.mark.parametrize("options, words", [
    ({"states": 1}, "--states must be 2 to 10"),
    ({"method": "em"}, "--method"),
    ({"states": 2, "guesses": [0.5]}, "--guesses has 1 values"),
])
def test_fit_refuses_bad_options(options, words):
    with pytest.raises(ValueError, match=words):
        sorvan.fit(EXAMPLES / "trace1.dat", **options)
