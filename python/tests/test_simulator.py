"""tessaran.Simulator driven over a plain socket, so these tests lean on no Controller."""

import socket
import time

import pytest

import tessaran


def exchange(sim, frame, timeout=2.0):
    """Writes one frame and reads one reply line, or what came before the timeout (None when
    nothing came)."""
    with socket.create_connection((sim.host, sim.port), timeout=timeout) as s:
        s.sendall(frame.encode("ascii"))
        reply = b""
        try:
            while not reply.endswith(b"\r\n"):
                chunk = s.recv(256)
                if not chunk:
                    break
                reply += chunk
        except socket.timeout:
            pass
        return reply.decode("ascii", "replace") if reply else None


def test_fixture_runs_on_a_free_loopback_port(simulator):
    assert simulator.host == "127.0.0.1"
    assert 0 < simulator.port < 65536
    assert simulator.endpoint == f"127.0.0.1:{simulator.port}"


# (command, value, channel, what the simulator keeps afterwards as (level, light mode, on))
COMMANDS = [
    ("level", 200, 3, (200, 0, False)),
    ("light_mode", 7, 6, (0, 7, False)),
    ("power", True, 8, (0, 0, True)),
]


@pytest.mark.parametrize("command,value,channel,state", COMMANDS)
def test_commands_change_the_channel_they_name(simulator, command, value, channel, state):
    reply = exchange(simulator, tessaran.encode(command, value, channel=channel).frame)
    assert tessaran.check_reply(reply, tessaran.encode(command, value, channel=channel))
    kept = simulator.channel(channel)
    assert (kept.level, kept.light_mode, kept.on) == state
    others = [c for i, c in enumerate(simulator.channels, start=1) if i != channel]
    assert all((c.level, c.light_mode, c.on) == (0, 0, False) for c in others)


def test_levels_list_every_channel(simulator):
    for channel, level in [(1, 10), (5, 50), (8, 80)]:
        exchange(simulator, tessaran.encode("level", level, channel=channel).frame)
    assert simulator.levels == [10, 0, 0, 0, 50, 0, 0, 80]


def test_network_settings_are_kept_as_received(simulator):
    exchange(simulator, tessaran.encode("return_port", 30500).frame)
    assert simulator.network.return_port == 30500


def test_dropped_replies_are_counted():
    with tessaran.Simulator(faults=tessaran.Faults(drop_every=1)) as sim:
        assert exchange(sim, tessaran.encode("level", 1).frame, timeout=0.3) is None
        assert sim.counters.replies_dropped == 1
        assert sim.levels[0] == 1


def test_reply_delay_holds_the_reply_back():
    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.2)) as sim:
        start = time.monotonic()
        assert exchange(sim, tessaran.encode("level", 1).frame) is not None
        assert time.monotonic() - start >= 0.19


def test_faults_change_at_run_time(simulator):
    simulator.faults = tessaran.Faults(garbage="instead")
    assert simulator.faults.garbage == "instead"
    reply = exchange(simulator, tessaran.encode("level", 1).frame, timeout=0.5)
    assert "#garbage#" in reply
    assert not tessaran.check_reply(reply, tessaran.encode("level", 1))


def test_pfbr_simulator_answers_queries():
    with tessaran.Simulator(series="pfbr") as sim:
        sent = tessaran.encode("query_version", series="pfbr")
        assert tessaran.check_reply(exchange(sim, sent.frame), sent)


def test_eia485_simulator_answers_its_id_only():
    with tessaran.Simulator(eia485_id=7) as sim:
        mine = tessaran.encode("level", 9, eia485_id=7)
        assert tessaran.check_reply(exchange(sim, mine.frame), mine)
        other = tessaran.encode("level", 9, eia485_id=8)
        assert exchange(sim, other.frame, timeout=0.3) is None


def test_stop_closes_the_port_and_keeps_the_last_state():
    sim = tessaran.Simulator()
    port = sim.port
    exchange(sim, tessaran.encode("level", 42, channel=2).frame)
    sim.stop()
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=2.0)
    assert sim.port == port
    assert sim.levels[1] == 42
    assert sim.counters.replies_sent == 1
    with pytest.raises(RuntimeError, match="stopped"):
        sim.faults = tessaran.Faults()


BAD_OPTIONS = [
    (lambda: tessaran.Simulator(series="pd9"), ValueError),
    (lambda: tessaran.Simulator(port=70000), ValueError),
    (lambda: tessaran.Simulator(eia485_id=-1), ValueError),
    (lambda: tessaran.Faults(reply_delay=-1), ValueError),
    (lambda: tessaran.Faults(garbage="after"), ValueError),
]


@pytest.mark.parametrize("make,error", BAD_OPTIONS)
def test_bad_options_are_usage_errors(make, error):
    with pytest.raises(error):
        make()


def test_a_port_in_use_is_the_systems_refusal():
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        with pytest.raises(OSError):
            tessaran.Simulator(port=taken.getsockname()[1])
