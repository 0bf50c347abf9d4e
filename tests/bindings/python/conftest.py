"""Fixtures: a fresh simulator per test and a client of it."""

import os
from pathlib import Path
from typing import Iterator

import pytest

import talvane_admin
from talvane_admin.testing import Simulator, simulator, talvane_simulator  # noqa: F401

SOURCE = Path(os.environ.get("TALVANE_SOURCE_DIR", Path(__file__).resolve().parents[3]))


@pytest.fixture
def sim() -> Iterator[Simulator]:
    """A simulator whose database starts and stops at once."""
    with simulator("--transition-ms", "0", "--quiet") as s:
        yield s


@pytest.fixture
def client(sim: Simulator) -> talvane_admin.Client:
    return sim.client()


@pytest.fixture
def source() -> Path:
    return SOURCE
