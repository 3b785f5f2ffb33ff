"""read_traces: the reader's traces as numpy arrays, and its errors as exceptions."""
import numpy as np
import pytest

import sorvan
from conftest import EXAMPLES


def test_a_plain_file_gives_its_intensities_frame_time_and_notes():
    (trace,) = sorvan.read_traces(EXAMPLES / "trace1.dat")
    assert trace.name == str(EXAMPLES / "trace1.dat")
    assert len(trace) == 400 and trace.donor.shape == trace.acceptor.shape == (400,)
    assert trace.donor[0] == pytest.approx(615.110) and trace.acceptor[0] == pytest.approx(197.518)
    assert trace.dt == pytest.approx(0.1) and trace.dt_from_file
    assert trace.notes, "the reader says how it took the time column"
    np.testing.assert_allclose(trace.fret, trace.acceptor / (trace.donor + trace.acceptor))
    # The arrays are the reader's own values, handed over without a copy.
    assert not trace.donor.flags.owndata and trace.donor.base is not None


def test_a_file_of_many_traces_gives_each(tmp_path):
    table = tmp_path / "pairs.txt"
    rng = np.random.default_rng(1)
    table.write_text("\n".join(" ".join(f"{v:.3f}" for v in row) for row in rng.uniform(100, 900, (50, 4))) + "\n")
    traces = sorvan.read_traces([table], layout="pairs")
    assert [t.name for t in traces] == [f"{table}#1", f"{table}#2"]
    assert all(len(t) == 50 for t in traces)


@pytest.mark.parametrize("content, error, words", [
    (None, FileNotFoundError, "cannot open"),
    ("0 1 2\n0.1 abc 3\n", ValueError, "line 2"),
])
def test_a_file_that_cannot_be_read_raises_naming_it(tmp_path, content, error, words):
    path = tmp_path / "bad.dat"
    if content is not None:
        path.write_text(content)
    with pytest.raises(error) as raised:
        sorvan.read_traces([path])
    assert str(path) in str(raised.value) and words in str(raised.value)


def test_an_unknown_layout_is_a_value_error():
    with pytest.raises(ValueError, match="layout"):
        sorvan.read_traces(EXAMPLES / "trace1.dat", layout="csv")
