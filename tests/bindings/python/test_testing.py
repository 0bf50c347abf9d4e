"""talvane_admin.testing closes what it opens, finds its binary as told and
serves the address its client names; the package's docstring examples run."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

import talvane_admin as ta
from talvane_admin import fleet, testing


def test_the_simulator_and_fleet_are_clean_under_dev_mode_with_warnings_as_errors():
    script = textwrap.dedent("""
        from talvane_admin.testing import simulator
        with simulator("--quiet") as sim:
            assert sim.client().version() == 2
        with simulator("--hosts", "127.0.0.9-127.0.0.10", "--quiet") as sim:
            assert sim.client().server == "127.0.0.9" and sim.client().version() == 2
            from talvane_admin import fleet
            assert [r.value for r in fleet.run(sim.hosts, "version", timeout=30)] == [2, 2]
    """)
    run = subprocess.run([sys.executable, "-X", "dev", "-W", "error", "-c", script],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0 and run.stderr == "", run.stderr


def test_an_explicit_binary_is_used_or_refused(tmp_path, monkeypatch):
    missing = tmp_path / "no-such-simulator"
    with pytest.raises(FileNotFoundError, match="no-such-simulator"):
        with testing.simulator(binary=str(missing)):
            pass
    # Not the variable's simulator instead of the one named.
    assert os.environ.get(testing.ENV_SIMULATOR)
    with pytest.raises(FileNotFoundError):
        testing.find_simulator(str(tmp_path))
    assert testing.find_simulator(os.environ[testing.ENV_SIMULATOR]) == os.environ[
        testing.ENV_SIMULATOR]


def examples(module) -> list:
    """The indented code blocks of a module's docstring."""
    return [textwrap.dedent(block) for block in
            re.findall(r"\n\n((?:    .*\n|\n)+)", module.__doc__ + "\n")]


@pytest.mark.parametrize("module", [ta, testing, fleet], ids=lambda m: m.__name__)
def test_the_docstring_examples_run_against_the_simulator(module):
    blocks = examples(module)
    assert blocks
    with testing.simulator("--hosts", "127.0.0.1-127.0.0.3", "--quiet") as sim:
        for block in blocks:
            code = block.replace('"dbhost"', repr(sim.hosts[0]))
            code = code.replace('["db1", "db2", "db3"]', repr(sim.hosts))
            exec(compile(code, f"{module.__name__} docstring", "exec"), {})
