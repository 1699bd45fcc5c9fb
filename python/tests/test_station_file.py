"""tessaran.Station reads the station file as the command does, against a simulator."""

import pytest

import tessaran

STATION = """
name = "line-a"

[controllers.line1]
address = "tcp://127.0.0.1:{port}"
reply_timeout_ms = 250
writes = 2
channels = {{ ring = 1, coax = 2 }}

[recipes.inspect]
line1 = {{ ring = 120, 3 = 40 }}

[gateway]
token = "t"
open_reads = false

[panel]
title = "Line A"
"""


@pytest.fixture
def simulator():
    yield from tessaran.simulated(series="pd3")


def test_a_station_entry_drives_its_controller(simulator, tmp_path):
    path = tmp_path / "station.toml"
    path.write_text(STATION.format(port=simulator.port))
    station = tessaran.Station.load(path)
    assert station.name == "line-a"
    line1 = station.controller("line1")
    assert (line1.series, line1.reply_timeout, line1.writes_per_command) == ("pd3", 0.25, 2)
    assert line1.channels == {"ring": 1, "coax": 2}
    assert station.recipe("inspect").levels == [("line1", 1, 120), ("line1", 3, 40)]
    assert station.gateway == {"listen": "127.0.0.1:8640", "token": "t", "open_reads": False}
    assert station.table("panel") == {"title": "Line A"}
    with line1.controller(reconnect=False) as c:
        assert c.set_level(line1.channel("coax"), 77).accepted
    assert simulator.channel(2).level == 77


def test_problems_carry_line_and_column(tmp_path):
    path = tmp_path / "bad.toml"
    path.write_text('[controllers.a]\naddress = "tcp://127.0.0.1:1"\nwrites = 0\n')
    with pytest.raises(tessaran.StationError) as caught:
        tessaran.Station.load(path)
    assert caught.value.problems == [
        (str(path), 3, 10, "controller 'a': writes must be from 1 to 10, not 0")]
    assert isinstance(caught.value, ValueError)
    with pytest.raises(KeyError):
        tessaran.Station.parse('[controllers.a]\naddress = "tcp://127.0.0.1:1"\n').controller("b")
