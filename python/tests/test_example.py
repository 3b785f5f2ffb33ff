"""The example a notebook user copies runs as it is and draws its figures."""
import os
import pathlib
import runpy

from conftest import EXAMPLES


def test_the_notebook_example_runs(tmp_path, capsys, monkeypatch):
    monkeypatch.chdir(tmp_path)
    runpy.run_path(str(EXAMPLES / "python_notebook.py"), run_name="__main__")
    out = capsys.readouterr().out
    assert "rate_matrix" in out and "[rates]" in out
    pngs = sorted(p.name for p in pathlib.Path(tmp_path).glob("*.png"))
    assert pngs and all(os.path.getsize(tmp_path / p) > 1000 for p in pngs)
