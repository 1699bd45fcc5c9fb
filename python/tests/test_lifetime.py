"""What a Controller's Python side owns: an observer that refers back to its owner does not keep
either alive, events go to the `tessaran` logger unless the host observes them itself, and an
observer's exception is reported as the observer's."""

import gc
import logging
import weakref

import pytest

import tessaran
from conftest import eventually

QUICK = {"reply_timeout": 0.2, "writes_per_command": 2}


class Station:
    """Owns its controller and observes it with its own bound method: a reference cycle."""

    def __init__(self, port):
        self.events = []
        self.controller = tessaran.Controller("127.0.0.1", port, observer=self.on_event)

    def on_event(self, event):
        self.events.append(event.kind)


def test_an_owner_observing_its_controller_is_collected_and_its_connection_closed(simulator):
    gc.disable()  # only the explicit collection below may find the cycle
    try:
        station = Station(simulator.port)
        assert station.controller.set_level(1, 3).accepted
        assert eventually(lambda: simulator.counters.connections_open == 1)
        gone = weakref.ref(station)
        del station
        assert gone() is not None  # held by the cycle alone
        gc.collect()
    finally:
        gc.enable()
    assert gone() is None
    assert eventually(lambda: simulator.counters.connections_open == 0)


def test_a_closure_over_the_owner_is_collected_too(simulator):
    class Owner:
        pass

    owner = Owner()
    owner.controller = tessaran.Controller("127.0.0.1", simulator.port,
                                           observer=lambda e: owner.__dict__.setdefault("e", e))
    gone = weakref.ref(owner)
    del owner
    gc.collect()
    assert gone() is None


def records(caplog):
    return [(r.levelno, r.getMessage().split(": ", 1)[1].split(" ")[0]) for r in caplog.records
            if r.name == "tessaran"]


def test_events_go_to_the_tessaran_logger_at_their_levels(caplog):
    caplog.set_level(logging.DEBUG, logger="tessaran")
    with tessaran.Simulator(faults=tessaran.Faults(drop_every=2)) as sim:
        with tessaran.Controller("127.0.0.1", sim.port, **QUICK) as ctl:
            assert ctl.set_level(1, 5) and ctl.set_level(1, 6).writes == 2  # the second retried
    assert eventually(lambda: ("disconnected" in [m for _, m in records(caplog)]))
    logged = records(caplog)
    assert (logging.INFO, "connected") in logged
    assert (logging.DEBUG, "written") in logged and (logging.DEBUG, "reply") in logged
    assert (logging.INFO, "retried") in logged
    assert all(r.getMessage().startswith(f"tcp://127.0.0.1:{sim.port}: ") for r in caplog.records
               if r.name == "tessaran")


def test_a_failure_is_a_warning_naming_the_error(caplog, refused_port):
    caplog.set_level(logging.DEBUG, logger="tessaran")
    assert not tessaran.Controller("127.0.0.1", refused_port, reconnect=False).connect()
    assert eventually(lambda: (logging.WARNING, "failed") in records(caplog))
    (warning,) = [r for r in caplog.records if r.levelno == logging.WARNING]
    assert "CONNECTION_REFUSED" in warning.getMessage()


def test_a_host_observer_replaces_the_logging(simulator, caplog):
    caplog.set_level(logging.DEBUG, logger="tessaran")
    seen = []
    with tessaran.Controller("127.0.0.1", simulator.port, observer=seen.append) as ctl:
        assert ctl.set_level(1, 1).accepted
    assert eventually(lambda: tessaran.EventKind.DISCONNECTED in [e.kind for e in seen])
    assert records(caplog) == []


def test_an_observers_exception_is_reported_as_the_observers(simulator, monkeypatch):
    reported = []
    monkeypatch.setattr("sys.unraisablehook", reported.append)

    def broken(event):
        raise RuntimeError("observer bug")

    with tessaran.Controller("127.0.0.1", simulator.port, observer=broken) as ctl:
        assert ctl.set_level(1, 1).accepted
    assert eventually(lambda: len(reported) >= 3)
    assert all("observer" in str(u.object) and "completion" not in str(u.object)
               for u in reported)
