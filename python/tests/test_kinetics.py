"""kinetics: numpy in, the command's numbers and reports out."""
import json
import os
import signal
import threading
import time

import numpy as np
import pytest

import sorvan
from conftest import run_command, write_plain


def arrays(sim):
    return [{"donor": t.donor, "acceptor": t.acceptor} for t in sim.traces]


@pytest.fixture(scope="module")
def fitted(three_state):
    return sorvan.kinetics(arrays(three_state), dt=0.1, states=3, bootstrap=0, select="none")


def test_arrays_without_files_give_a_whole_result(fitted):
    assert fitted.states == 3 and fitted.converged
    assert fitted.rate_matrix.shape == (3, 3)
    np.testing.assert_allclose(fitted.rate_matrix.sum(axis=1), 0.0, atol=1e-9)
    np.testing.assert_allclose(fitted.levels, [0.2, 0.5, 0.8], atol=0.03)
    assert 0 < fitted.sigma < 0.2
    assert np.isfinite(fitted.log_likelihood)
    assert [row["states"] for row in fitted.state_counts] == [3]
    assert fitted.schemes is None
    assert fitted.selection["kept"] == 12 and fitted.selection["traces"] == 12
    assert fitted.intervals["method"] == "none" and np.isnan(fitted.intervals["rate_low"]).all()
    assert fitted.to_dict()["rate_matrix"][0][1] == fitted.rate_matrix[0, 1]
    assert "Transition" in fitted.rate_table() or "->" in fitted.rate_table()


def test_the_same_rates_as_the_command_on_the_same_traces(three_state, sorvan_program, tmp_path):
    files = write_plain(tmp_path / "traces", three_state.traces)
    run_command(sorvan_program, "kinetics", "--states", 3, "--bootstrap", 0, "--select", "none",
                "--out", tmp_path / "out", *files)
    command = np.array(json.loads((tmp_path / "out" / "kinetics.json").read_text())["rate_matrix"])
    # The very numbers the command read, given as arrays.
    loaded = [np.loadtxt(f) for f in files]
    module = sorvan.kinetics([{"donor": a[:, 1], "acceptor": a[:, 2]} for a in loaded], dt=0.1, states=3,
                             bootstrap=0, select="none")
    np.testing.assert_allclose(module.rate_matrix, command, rtol=1e-6)


def test_save_writes_the_reports_that_to_dict_and_report_hold(fitted, tmp_path):
    written = fitted.save(tmp_path / "run")
    names = {os.path.basename(p) for p in written}
    assert {"kinetics.txt", "kinetics.json", "kinetics.png", "kinetics.svg"} <= names
    assert "selection-used.tsv" in names, "select='none' is no table worth editing"
    assert json.loads((tmp_path / "run" / "kinetics.json").read_text()) == fitted.to_dict()
    assert (tmp_path / "run" / "kinetics.txt").read_text() == fitted.report()
    assert "sorvan.kinetics(" in fitted.report(), "the report says how it was made"
    # A second save keeps the first one's files under their time.
    fitted.save(tmp_path / "run")
    assert len(list((tmp_path / "run").glob("kinetics-*.json"))) == 1


def test_trace_objects_carry_their_frame_time(three_state, fitted):
    from_objects = sorvan.kinetics(three_state.traces, states=3, bootstrap=0, select="none")
    np.testing.assert_array_equal(from_objects.rate_matrix, fitted.rate_matrix)
    assert from_objects.to_dict()["dt"] == pytest.approx(0.1)


def test_forbidden_pairs_and_level_maps_are_taken_as_lists_or_text(three_state):
    as_list = sorvan.kinetics(three_state.traces, states=3, forbid=[(1, 3), (3, 1)], bootstrap=0, select="none")
    as_text = sorvan.kinetics(three_state.traces, states=3, forbid="1-3,3-1", bootstrap=0, select="none")
    assert as_list.rate_matrix[0, 2] == 0 and as_list.rate_matrix[2, 0] == 0
    np.testing.assert_array_equal(as_list.rate_matrix, as_text.rate_matrix)


def test_curation_by_default_and_figures(three_state):
    result = sorvan.kinetics(three_state.traces[:4], states=2, bootstrap=0)
    assert result.selection["method"].startswith("curated")
    figures = result.plot()
    assert {"dwells", "histogram", "traces"} <= set(figures)
    own = result.figures()
    assert own and all(f.png.startswith(b"\x89PNG") and "<svg" in f.svg for f in own)


@pytest.mark.parametrize("options, words", [
    ({"states": 11}, "--states must be 1 to 10"),
    ({"states": 3, "forbid": "1-1"}, "not a transition"),
    ({"states": 3, "forbid": [(1, 4)]}, "outside 1..3"),
    ({"level_of": [1, 3]}, "level 2 has no state"),
    ({"levels": 3, "states": 2}, "every level needs a state"),
    ({"dt": -0.1}, "--dt must be a positive number"),
    ({"dt": 0.2}, "--dt"),  # the traces' own time step says 0.1 s
    ({"intervals": "jackknife"}, "--intervals"),
    ({"emission": "counts"}, "not a photon count"),
    ({"select": "no-such-table.tsv"}, "--select"),
])
def test_bad_options_raise_value_errors_in_the_commands_words(three_state, options, words):
    with pytest.raises(ValueError, match=words.replace(".", r"\.")):
        sorvan.kinetics(three_state.traces[:2], **options)


def test_bad_arrays_name_the_trace(three_state):
    t = three_state.traces[0]
    with pytest.raises(ValueError, match="short one: the donor has 400 frames but the acceptor 399"):
        sorvan.kinetics([{"name": "short one", "donor": t.donor, "acceptor": t.acceptor[:-1]}], dt=0.1)
    with pytest.raises(ValueError, match="trace 1: donor: one value per frame"):
        sorvan.kinetics([{"donor": np.ones((3, 3)), "acceptor": np.ones((3, 3))}], dt=0.1)


def test_a_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError, match="nowhere.dat"):
        sorvan.kinetics([str(tmp_path / "nowhere.dat")], dt=0.1)


def test_progress_is_reported_on_the_calling_thread(three_state):
    seen = []
    caller = threading.get_ident()
    sorvan.kinetics(three_state.traces[:6], states=2, bootstrap=20, select="none",
                    progress=lambda stage, done, total: seen.append((threading.get_ident(), stage, done, total)))
    assert seen and all(ident == caller for ident, *_ in seen)
    assert all(0 <= done <= total for _, _, done, total in seen)


def test_an_exception_in_the_progress_callback_stops_the_fit(three_state):
    def stop(stage, done, total):
        raise KeyboardInterrupt

    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        sorvan.kinetics(three_state.traces, states=3, bootstrap=500, select="none", progress=stop)
    assert time.monotonic() - started < 5


def test_ctrl_c_stops_a_long_fit_within_a_second(three_state):
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            sorvan.kinetics(three_state.traces, states=3, bootstrap=2000, select="none")
    finally:
        timer.cancel()
    assert time.monotonic() - started < 1.5
    # The module is still usable afterwards.
    assert sorvan.kinetics(three_state.traces[:3], states=1, bootstrap=0, select="none").states == 1


def test_other_python_threads_run_while_it_fits(three_state):
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    started = time.monotonic()
    try:
        sorvan.kinetics(three_state.traces, states=3, bootstrap=100, select="none")
    finally:
        done.set()
        counter.join()
    elapsed = time.monotonic() - started
    # With the GIL held through the fit the counter would stop for all of it.
    assert len(ticks) > 20 * elapsed
