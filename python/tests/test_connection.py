"""Connection as instrument-control libraries do it: a malformed place raises at construction,
the first command connects, a with block that cannot connect raises ConnectError, and execute()
reads back what the named methods read."""

import asyncio

import pytest

import tessaran
from conftest import eventually, refusing_port


# A malformed host or address, and the words that name the part at fault.
MALFORMED = [
    (("999.1.1.1",), {}, "host '999.1.1.1'"),
    (("127.0.0.1:4001",), {}, "host '127.0.0.1:4001'"),
    (("not-an-address",), {}, "host 'not-an-address'"),
    ((), {"address": "tcp://127.0.0.1:70000"}, "port '70000' must be from 1 to 65535"),
    ((), {"address": "tcp://[::1:40001"}, "lacks its ']'"),
    ((), {"address": "tcp://10.0.0.300:40001"}, "host '10.0.0.300'"),
    (("serial:/dev/ttyS0?baud=123",), {}, "baud '123' is no standard rate"),
]


@pytest.mark.parametrize("args,kwargs,words", MALFORMED)
def test_a_malformed_place_raises_from_the_constructor(args, kwargs, words):
    with pytest.raises(ValueError) as raised:
        tessaran.Controller(*args, **kwargs)
    assert words in str(raised.value)


@pytest.mark.parametrize("host", ["127.0.0.1", "::1", "localhost"])
def test_numeric_hosts_and_localhost_are_taken(host):
    assert tessaran.Controller(host, 40001).host == host


# execute() and the named method, with what both must read back.
EXECUTE = [
    ("pd3", lambda c: c.execute("status", channel=3), lambda c: c.status(3)),
    ("pd3", lambda c: c.execute("over_current"), lambda c: c.check_over_current()),
    ("pfbr", lambda c: c.execute("query_version"), lambda c: c.query_version()),
    ("pfbr", lambda c: c.execute("query_knob"), lambda c: c.query_knob()),
    ("pfbr", lambda c: c.execute("query_status"), lambda c: c.query_status()),
    ("pfbr", lambda c: c.execute("query_command_setting"), lambda c: c.query_command_setting()),
]


@pytest.mark.parametrize("series,execute,named", EXECUTE)
def test_execute_fills_value_as_the_named_method(series, execute, named):
    with tessaran.Simulator(series=series) as sim:
        with tessaran.Controller("127.0.0.1", sim.port, series=series) as ctl:
            ctl.set_level(1, 77)
            by_name, by_execute = named(ctl), execute(ctl)
    assert by_execute.accepted and by_execute.value is not None
    assert (by_execute.value, by_execute.frame) == (by_name.value, by_name.frame)


def test_execute_async_fills_value_too(simulator):
    async def main():
        ctl = tessaran.Controller("127.0.0.1", simulator.port)
        await ctl.set_level_async(2, 9)
        return await ctl.execute_async("status", channel=2)

    assert asyncio.run(main()).value.level == 9


def test_the_first_command_connects(simulator):
    ctl = tessaran.Controller("127.0.0.1", simulator.port)
    assert not ctl.connected
    assert ctl.set_level(1, 5).accepted and ctl.connected
    assert simulator.levels[0] == 5 and simulator.counters.connections_accepted == 1


def test_a_failed_connect_is_the_first_commands_outcome(refused_port):
    ctl = tessaran.Controller("127.0.0.1", refused_port, reconnect=False)
    out = ctl.status(1)
    assert (out.error, out.writes, out.frame, out.value) == (
        tessaran.Error.CONNECTION_REFUSED, 0, "", None)


def test_the_first_async_command_connects(simulator):
    async def main():
        ctl = tessaran.Controller("127.0.0.1", simulator.port)
        return await ctl.set_level_async(1, 6), ctl.connected

    out, connected = asyncio.run(main())
    assert out.accepted and connected and simulator.levels[0] == 6


def test_a_with_block_that_cannot_connect_raises_connect_error(refused_port):
    ran = False
    with pytest.raises(tessaran.ConnectError) as raised:
        with tessaran.Controller("127.0.0.1", refused_port):
            ran = True
    assert not ran and isinstance(raised.value, ConnectionError)
    assert raised.value.outcome.error == tessaran.Error.CONNECTION_REFUSED
    assert "connection refused" in str(raised.value)


def test_close_is_disconnect(simulator):
    ctl = tessaran.Controller("127.0.0.1", simulator.port)
    assert ctl.connect().accepted and ctl.connected
    assert ctl.close().accepted and not ctl.connected


def test_with_reconnect_a_controller_off_at_start_joins_when_it_comes_up():
    with refusing_port() as port:
        ctl = tessaran.Controller("127.0.0.1", port, reconnect_delay_min=0.05,
                                  reconnect_delay_max=0.1)
        assert ctl.connect().error == tessaran.Error.CONNECTION_REFUSED
    with tessaran.Simulator(port=port) as sim:
        assert eventually(lambda: ctl.connected)
        assert ctl.set_level(1, 4).accepted and sim.levels[0] == 4
        assert sim.counters.connections_accepted == 1  # the background attempt, not the command


def test_without_reconnect_it_stays_off():
    with refusing_port() as port:
        ctl = tessaran.Controller("127.0.0.1", port, reconnect=False)
        assert not ctl.connect()
    with tessaran.Simulator(port=port):
        assert not eventually(lambda: ctl.connected, timeout=0.5)
