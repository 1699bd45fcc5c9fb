"""Tessaran: drive LED lighting power-supply controllers over TCP or serial lines.

Controllers report the outcome of every command; the simulator runs a controller in this
process for tests; encode, analyze and check_reply work on frames without any connection.
"""

import logging as _logging
import weakref as _weakref

from . import _core
from ._core import *  # noqa: F401,F403
from ._core import Simulator, __version__  # noqa: F401

_log = _logging.getLogger("tessaran")
_log.addHandler(_logging.NullHandler())  # silent until the host sets logging up

# The logging level of each event kind.
_LEVELS = {
    EventKind.WRITTEN: _logging.DEBUG,  # noqa: F405
    EventKind.REPLY: _logging.DEBUG,  # noqa: F405
    EventKind.CONNECTED: _logging.INFO,  # noqa: F405
    EventKind.DISCONNECTED: _logging.INFO,  # noqa: F405
    EventKind.RECONNECTING: _logging.INFO,  # noqa: F405
    EventKind.RETRIED: _logging.INFO,  # noqa: F405
    EventKind.DISCARDED: _logging.INFO,  # noqa: F405
    EventKind.FAILED: _logging.WARNING,  # noqa: F405
}


class ConnectError(ConnectionError):
    def __init__(self, outcome):
        super().__init__(f"cannot connect: {outcome.message}")
        self.outcome = outcome


def _observer_of(controller, observer):
    """The observer that the C++ controller holds: a weak reference to the Python one, so that
    an observer referring back to its owner does not keep either alive."""
    ref = _weakref.ref(controller)
    if observer is not None:
        def relay(event):
            owner = ref()
            if owner is not None:
                owner._observer(event)

        return relay
    return _LogRelay()


class _LogRelay:
    """Logs a controller's events. The module reads `levels` and posts only the events that
    the `tessaran` logger would take, so that an unlogged event costs no trip into Python."""

    levels = {int(kind.value): level for kind, level in _LEVELS.items()}
    address = ""  # the controller's, once it is made; the relay holds no reference to it

    def __call__(self, event):
        level = _LEVELS[event.kind]
        if _log.isEnabledFor(level):
            detail = f" {event.text!r}" if event.text else ""
            if event.error is not None:
                detail += f" ({event.error.name}: {event.error.message})"
            _log.log(level, "%s: %s%s", self.address, event.kind.name.lower(), detail)


class Controller(_core.Controller):
    def __init__(self, host=None, port=None, series="pd3", eia485_id=None, checksum=True, *,
                 address=None, device=None, baud=None, data_bits=None, parity=None,
                 stop_bits=None, flow=None, rs485=None, bus=None, unit=10,
                 connect_timeout=3.0, reply_timeout=1.0, writes_per_command=3, reconnect=True,
                 reconnect_delay_min=0.1, reconnect_delay_max=5.0, keepalive=True,
                 keepalive_idle=10.0, keepalive_interval=2.0, keepalive_probes=3, observer=None):
        if observer is not None and not callable(observer):
            raise TypeError("observer must be callable")
        self._observer = observer
        self.connect_outcome = None
        place = dict(host=host, port=port, series=series, eia485_id=eia485_id, checksum=checksum,
                     address=address, device=device, baud=baud, data_bits=data_bits,
                     parity=parity, stop_bits=stop_bits, flow=flow, rs485=rs485, bus=bus, unit=unit)
        timing = dict(connect_timeout=connect_timeout, reply_timeout=reply_timeout,
                      writes_per_command=writes_per_command, reconnect=reconnect,
                      reconnect_delay_min=reconnect_delay_min,
                      reconnect_delay_max=reconnect_delay_max, keepalive=keepalive,
                      keepalive_idle=keepalive_idle, keepalive_interval=keepalive_interval,
                      keepalive_probes=keepalive_probes)
        relay = _observer_of(self, observer)
        _core.Controller.__init__(self, **place, **timing, observer=relay)
        relay.address = self.address

    def close(self):
        return self.disconnect()

    def _entered(self, outcome):
        self.connect_outcome = outcome
        if not outcome:
            self.disconnect()  # no reconnecting behind a block that never ran
            raise ConnectError(outcome)
        return self

    def __enter__(self):
        return self._entered(self.connect())

    def __exit__(self, *exc_info):
        self.disconnect()

    async def __aenter__(self):
        return self._entered(await self.connect_async())

    async def __aexit__(self, *exc_info):
        await self.disconnect_async()


def _show(cls, *names):
    """Gives `cls` a repr of its state: the named attributes, as keywords."""

    def __repr__(self):
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in names)
        return f"{cls.__name__}({fields})"

    cls.__repr__ = __repr__


_show(Faults, "reply_delay", "drop_every", "split_pieces", "split_pause", "close_after",  # noqa: F405
      "garbage", "garbage_bytes")
_show(Analysis, "error", "mode", "channel", "level", "light_mode", "power", "comment")  # noqa: F405
_show(ReplyCheck, "accepted", "error", "reply", "comment", "decision")  # noqa: F405
_show(ChannelState, "level", "light_mode", "on")  # noqa: F405
_show(SimulatedNetwork, "ip_address", "subnet_mask", "default_gateway", "receive_port",  # noqa: F405
      "return_address", "return_port")
_show(SimulatorCounters, "connections_accepted", "connections_open", "commands_received",  # noqa: F405
      "replies_sent", "replies_dropped", "garbage_sent")
_show(Simulator, "endpoint", "ids", "running")
_show(ControllerBus, "address", "connected")  # noqa: F405


def simulated(*args, **kwargs):
    with Simulator(*args, **kwargs) as simulator:
        yield simulator


# The docstrings of what is defined here come from the stubs too, through the module's table.
for _named in (ConnectError, Controller, simulated, *(
        getattr(Controller, n) for n in ("__init__", "close", "__enter__", "__exit__",
                                         "__aenter__", "__aexit__"))):
    _named.__doc__ = _core._docs[_named.__qualname__]
