"""tessaran.Controller against the in-process simulator: every kind of outcome."""

import threading
import time

import pytest

import tessaran
from conftest import eventually

QUICK = {"reply_timeout": 0.2, "writes_per_command": 2, "reconnect": False}


def test_with_block_connects_and_disconnects(simulator):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        assert ctl.connect_outcome.accepted
        assert ctl.connected
        # The kernel completes the connect before the simulator's accept counts it.
        assert eventually(lambda: simulator.counters.connections_open == 1)
    assert not ctl.connected
    assert eventually(lambda: simulator.counters.connections_open == 0)


def test_accepted_outcome_carries_the_whole_exchange(simulator):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        out = ctl.set_level(2, 128)
    assert out and out.accepted
    assert out.error is None and out.message == ""
    assert out.frame == tessaran.encode("level", 128, channel=2).frame
    assert out.command_comment == "L2 조광 128"
    assert tessaran.check_reply(out.reply + "\r\n", tessaran.encode("level", 128, channel=2))
    assert (out.comment, out.decision, out.writes) == ("OK", "○", 1)
    assert 0 < out.elapsed < 5
    assert out.value is None
    assert simulator.channel(2).level == 128


# Each command, what the simulator keeps afterwards, and what a status query reads back.
COMMANDS = [
    (lambda c: c.set_level(3, 255), 3, (255, tessaran.LightMode.ALWAYS, False)),
    (lambda c: c.set_light_mode(4, tessaran.LightMode.US_600), 4, (0, tessaran.LightMode.US_600, False)),
    (lambda c: c.set_light_mode(5, 7), 5, (0, tessaran.LightMode.MS_4, False)),
    (lambda c: c.set_power(6, True), 6, (0, tessaran.LightMode.ALWAYS, True)),
    (lambda c: c.execute("level", 9, channel=7), 7, (9, tessaran.LightMode.ALWAYS, False)),
    (lambda c: c.execute("power", True, channel=8), 8, (0, tessaran.LightMode.ALWAYS, True)),
]


@pytest.mark.parametrize("call,channel,expected", COMMANDS)
def test_commands_are_read_back_by_status(simulator, call, channel, expected):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        assert call(ctl).accepted
        status = ctl.status(channel)
    assert status.accepted
    assert (status.value.level, status.value.light_mode, status.value.on) == expected
    kept = simulator.channel(channel)
    assert (kept.level, kept.light_mode, kept.on) == expected


def test_power_all_and_init_reach_every_channel(simulator):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        assert ctl.set_power_all(True).accepted
        assert all(c.on for c in simulator.channels)
        assert ctl.set_level(1, 50).accepted
        assert ctl.init_all_channels().accepted
    assert simulator.levels == [0] * 8


def test_over_current_check_reads_a_typed_value(simulator):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        out = ctl.check_over_current()
    assert out.accepted and out.value == tessaran.OverCurrent.NORMAL


PFBR_QUERIES = [
    (lambda c: c.query_version(), 100),
    (lambda c: c.query_knob(), 0),
    (lambda c: c.query_status(), 0),
]


@pytest.mark.parametrize("query,value", PFBR_QUERIES)
def test_pfbr_queries_read_typed_values(query, value):
    with tessaran.Simulator(series="pfbr") as sim:
        with tessaran.Controller("127.0.0.1", sim.port, series="pfbr") as ctl:
            out = query(ctl)
    assert out.accepted and out.value == value


def test_pfbr_command_setting_follows_the_level():
    with tessaran.Simulator(series="pfbr") as sim:
        with tessaran.Controller("127.0.0.1", sim.port, series="pfbr") as ctl:
            assert ctl.set_level(1, 1000).accepted
            out = ctl.query_command_setting()
    assert out.accepted and out.value == 1000


NETWORK = [
    (lambda c: c.set_return_port(30500), "return_port", 30500),
    (lambda c: c.set_receive_port(40100), "receive_port", 40100),
    (lambda c: c.set_ip_address("10.1.2.3"), "ip_address", "010.001.002.003"),
    (lambda c: c.set_return_address("10.0.0.9"), "return_address", "010.000.000.009"),
    (lambda c: c.set_network(ip_address="10.0.0.2", subnet_mask="255.0.0.0",
                             default_gateway="10.0.0.1", receive_port=40002),
     "default_gateway", "010.000.000.001"),
]


@pytest.mark.parametrize("call,field,kept", NETWORK)
def test_network_settings_reach_the_controller(simulator, call, field, kept):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        assert call(ctl).accepted
    assert getattr(simulator.network, field) == kept


def _refusing_simulator():
    # A PFBR controller reads a PD3 dimmer frame as a command it does not know.
    return tessaran.Simulator(series="pfbr")


# Faults of the controller or the link, and the outcome each must give: never an exception.
FAILURES = [
    (lambda: tessaran.Simulator(faults=tessaran.Faults(drop_every=1)), tessaran.Error.TIMEOUT, 2),
    (lambda: tessaran.Simulator(faults=tessaran.Faults(close_after=1)),
     tessaran.Error.CLOSED_BY_CONTROLLER, 1),
    (lambda: tessaran.Simulator(faults=tessaran.Faults(garbage="instead", garbage_bytes=b"@00X\r\n")),
     tessaran.Error.NOT_ACCEPTED, 1),
    (lambda: tessaran.Simulator(faults=tessaran.Faults(garbage="instead", garbage_bytes=b"@00O00\r\n")),
     tessaran.Error.INVALID_RCV_CHECKSUM, 1),
    (lambda: tessaran.Simulator(faults=tessaran.Faults(garbage="instead", garbage_bytes=b"@00O",
                                                       close_after=2)),
     tessaran.Error.REPLY_WITHOUT_LINE_END, 2),
    (lambda: tessaran.Simulator(faults=tessaran.Faults(
        garbage="instead", garbage_bytes=b"@00" + b"O" * 5000 + b"\r\n")),
     tessaran.Error.REPLY_TOO_LONG, 1),
    (_refusing_simulator, tessaran.Error.CONTROLLER_REFUSED, 1),
]


@pytest.mark.parametrize("make,error,writes", FAILURES)
def test_failures_are_outcomes(make, error, writes):
    with make() as sim:
        with tessaran.Controller("127.0.0.1", sim.port, **QUICK) as ctl:
            out = ctl.set_level(1, 5)
    assert not out and not out.accepted
    assert out.error == error
    assert out.message == error.message and out.message.isascii() and out.message
    assert out.frame == tessaran.encode("level", 5).frame
    assert out.writes == writes
    assert out.unended == (b"@00O" if error == tessaran.Error.REPLY_WITHOUT_LINE_END else b"")


def test_refusal_keeps_the_reply_and_its_comment():
    with _refusing_simulator() as sim:
        with tessaran.Controller("127.0.0.1", sim.port, **QUICK) as ctl:
            out = ctl.set_level(1, 5)
    assert out.reply.startswith("@00N01")
    assert out.comment == "NG 명령 불량 오류" and out.decision == "×"


def test_timeout_waits_for_every_write():
    with tessaran.Simulator(faults=tessaran.Faults(drop_every=1)) as sim:
        with tessaran.Controller("127.0.0.1", sim.port, **QUICK) as ctl:
            out = ctl.set_level(1, 5)
    assert out.error == tessaran.Error.TIMEOUT
    assert 0.35 <= out.elapsed < 5


def test_connection_refused_is_an_outcome(refused_port):
    ctl = tessaran.Controller("127.0.0.1", refused_port, reconnect=False)
    out = ctl.connect()
    assert out.error == tessaran.Error.CONNECTION_REFUSED and not ctl.connected


# Usage errors raise before anything is sent.
USAGE = [
    (lambda c: c.set_level(9, 1), ValueError),
    (lambda c: c.set_level(0, 1), ValueError),
    (lambda c: c.set_level(1, 256), ValueError),
    (lambda c: c.set_light_mode(1, 11), ValueError),
    (lambda c: c.query_version(), ValueError),
    (lambda c: c.set_ip_address("10.1.2"), ValueError),
    (lambda c: c.execute("dim", 1), ValueError),
    (lambda c: c.execute("ip_address", "10.0.0.1"), ValueError),
    (lambda c: c.set_level("1", 1), TypeError),
]


@pytest.mark.parametrize("call,error", USAGE)
def test_usage_errors_raise_before_sending(simulator, call, error):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        with pytest.raises(error):
            call(ctl)
    assert simulator.counters.commands_received == 0


BAD_OPTIONS = [
    {"port": 0},
    {"port": 65536},
    {"series": "pd9"},
    {"eia485_id": 100},
    {"unit": 9},
    {"reply_timeout": 0},
    {"connect_timeout": -1},
    {"writes_per_command": 0},
]


@pytest.mark.parametrize("options", BAD_OPTIONS)
def test_bad_options_raise(options):
    with pytest.raises(ValueError):
        tessaran.Controller("127.0.0.1", **options)


def test_eia485_controller_talks_to_its_id():
    with tessaran.Simulator(eia485_id=12) as sim:
        with tessaran.Controller("127.0.0.1", sim.port, eia485_id=12) as ctl:
            assert ctl.set_level(1, 77).accepted
        assert sim.levels[0] == 77


class Events:
    """Collects observer events; they arrive on another thread, in order."""

    def __init__(self):
        self.events = []
        self.changed = threading.Condition()

    def __call__(self, event):
        with self.changed:
            self.events.append(event)
            self.changed.notify_all()

    def wait_for(self, kind, timeout=5.0):
        with self.changed:
            return self.changed.wait_for(
                lambda: any(e.kind == kind for e in self.events), timeout)

    def kinds(self):
        with self.changed:
            return [e.kind for e in self.events]


def test_observer_sees_writes_retries_and_replies():
    events = Events()
    with tessaran.Simulator(faults=tessaran.Faults(drop_every=2)) as sim:
        with tessaran.Controller("127.0.0.1", sim.port, observer=events, **QUICK) as ctl:
            out = ctl.set_level(1, 5)  # the simulator's first command: answered
            retried = ctl.set_level(1, 6)  # second dropped, third (its retry) answered
    assert out.accepted and retried.accepted and retried.writes == 2
    assert events.wait_for(tessaran.EventKind.DISCONNECTED)
    kinds = events.kinds()
    assert kinds[0] == tessaran.EventKind.CONNECTED
    assert kinds.count(tessaran.EventKind.WRITTEN) == 2
    assert kinds.count(tessaran.EventKind.RETRIED) == 1
    assert kinds.count(tessaran.EventKind.REPLY) == 2
    written = [e for e in events.events if e.kind == tessaran.EventKind.WRITTEN]
    assert [e.text for e in written] == [tessaran.encode("level", v).frame for v in (5, 6)]


def test_observer_hears_why_a_connect_failed(refused_port):
    events = Events()
    ctl = tessaran.Controller("127.0.0.1", refused_port, observer=events, reconnect=False)
    assert not ctl.connect()
    assert events.wait_for(tessaran.EventKind.FAILED)
    failed = [e for e in events.events if e.kind == tessaran.EventKind.FAILED]
    assert failed[0].error == tessaran.Error.CONNECTION_REFUSED


def test_observer_must_be_callable():
    with pytest.raises(TypeError):
        tessaran.Controller("127.0.0.1", observer=42)


def test_a_failing_observer_is_reported_and_the_controller_goes_on(simulator, monkeypatch):
    reported = []
    monkeypatch.setattr("sys.unraisablehook", lambda u: reported.append(u.exc_value))

    def broken(event):
        raise RuntimeError("observer bug")

    with tessaran.Controller("127.0.0.1", simulator.port, observer=broken) as ctl:
        assert ctl.set_level(1, 1).accepted
    assert eventually(lambda: len(reported) >= 3)  # connected, written, reply, ...
    assert all(str(e) == "observer bug" for e in reported)


def test_blocking_call_lets_other_python_threads_run():
    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=1.0)) as sim:
        with tessaran.Controller("127.0.0.1", sim.port, reply_timeout=3.0) as ctl:
            returned = threading.Event()

            def slow():
                ctl.set_level(1, 1)
                returned.set()

            caller = threading.Thread(target=slow)
            caller.start()
            deadline = time.monotonic() + 5
            while sim.counters.commands_received < 1 and time.monotonic() < deadline:
                time.sleep(0.01)
            # Pure Python work: with the GIL held by the waiting call it could not run at all.
            total = sum(i * i for i in range(10000))
            still_waiting = not returned.is_set()
            caller.join()
    assert total > 0 and still_waiting
