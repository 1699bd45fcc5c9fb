"""Shared fixtures: the package under test is the one CTest points PYTHONPATH at."""

import contextlib
import os
import pathlib
import socket
import time

import pytest

import tessaran

BUILD_DIR = os.environ.get("TESSARAN_BUILD_DIR")
SOURCE_DIR = pathlib.Path(os.environ.get("TESSARAN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def pytest_configure(config):
    # A stale installed copy found first would be tested in place of the build.
    if BUILD_DIR and not pathlib.Path(tessaran.__file__).resolve().is_relative_to(
        pathlib.Path(BUILD_DIR).resolve()
    ):
        raise pytest.UsageError(f"tessaran imported from {tessaran.__file__}, not {BUILD_DIR}")


@pytest.fixture
def simulator():
    yield from tessaran.simulated(series="pd3")


@contextlib.contextmanager
def refusing_port():
    """A loopback port that refuses connections while the block runs: bound and never listening,
    so no other test's server can take it meanwhile, as one can take a stopped server's port."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        yield s.getsockname()[1]


@pytest.fixture
def refused_port():
    with refusing_port() as port:
        yield port


def checksum(body: str) -> str:
    """The frame checksum, computed apart from the library: the byte sum's low byte in hex."""
    return f"{sum(body.encode('ascii')) & 0xFF:02X}"


def eventually(condition, timeout=5.0):
    """Whether `condition()` holds within the timeout, looked at every 10 ms."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True
