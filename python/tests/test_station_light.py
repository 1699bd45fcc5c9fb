"""Tests of a station script against a simulated controller: the pattern of docs/testing.md."""

import pytest

import tessaran


def set_station_light(host, port, level, **options):
    """The station code under test: sets channel 1 and says whether it was accepted."""
    with tessaran.Controller(host, port, **options) as controller:
        return bool(controller.set_level(1, level))


@pytest.fixture
def simulator():
    yield from tessaran.simulated(series="pd3")


def test_the_level_is_set(simulator):
    assert set_station_light(simulator.host, simulator.port, 120)
    assert simulator.levels[0] == 120


def test_a_controller_that_stays_silent_is_reported(simulator):
    simulator.faults = tessaran.Faults(drop_every=1)  # no reply to any command
    assert not set_station_light(simulator.host, simulator.port, 120, reply_timeout=0.1)
