# Type stubs of the tessaran package, and the one source of its docstrings: the build turns the
# docstrings here into those of the module (python/docstrings.py), and a test checks that every
# public name has one.

import enum
import os
from typing import (Any, Callable, Generic, Iterator, Literal, Optional, Sequence, TypeVar,
                    Union)

__version__: str
"""The library's version, as importlib.metadata.version('tessaran') gives it when installed."""

Series = Literal["pd3", "psb3", "pscc", "pfbr"]
Channel = Union[int, Literal["all"]]
CommandName = Literal[
    "level", "light_mode", "power", "status", "over_current", "init",
    "query_knob", "query_command_setting", "query_version", "query_status",
    "ip_address", "subnet_mask", "receive_port", "default_gateway",
    "return_address", "return_port", "network",
]
COMMANDS: tuple[str, ...]
"""Every command name that encode() and Controller.execute() take, in the order of the help."""

T = TypeVar("T")

# --- the offline protocol -------------------------------------------------------------------

class ErrorCode(enum.IntEnum):
    """Result codes of the reply check and the frame reader, as the classic API names them."""
    NO_ERROR = 0
    """The frame or reply was read without fault."""
    INVALID_CH_DIMMER = 1
    """The dimmer command names a channel it cannot set."""
    INVALID_CH_FLASH = 2
    """The light-mode command names a channel it cannot set."""
    INVALID_CH_CHECK_STATUS = 3
    """The status query names a channel it cannot read."""
    INVALID_RCV_LENGTH = 4
    """The reply's length fits none of its forms."""
    INVALID_RCV_COMMAND = 5
    """The reply is not the answer to this command."""
    INVALID_RCV_CHECKSUM = 6
    """The reply's checksum does not match."""
    INVALID_RCV_OUT_RANGE = 7
    """The reply names all channels."""
    TIMEOUT = 8
    """No reply came."""
    NO_DATA = 9
    """There was nothing to read."""
    INVALID_SND_COMMAND = 10
    """The frame is no command the reader knows."""

class Mode(enum.IntEnum):
    """What a command asks, as the frame reader reports it."""
    DIMMER = 0
    """Set a channel's level."""
    LIGHT = 1
    """Set a channel's light mode."""
    POWER = 2
    """Switch a channel on or off."""
    SETTING_STATUS = 3
    """Read a channel's level, light mode and power state."""
    OVER_CURRENT = 4
    """Read the over-current state."""
    INIT_ALL_CHANNELS = 5
    """Initialise every channel."""
    KNOB_STATUS = 6
    """PFBR: read the operating knob."""
    COMMAND_STATUS = 7
    """PFBR: read the commanded setting."""
    VERSION = 8
    """PFBR: read the version."""
    STATUS = 9
    """PFBR: read the status word."""
    ERROR_RESET = 10
    """Reset an error state."""

class LightMode(enum.IntEnum):
    """Light modes: steady, or strobe pulses of the given length."""
    ALWAYS = 0
    """Steady light."""
    US_40 = 1
    """Pulses of 40 microseconds."""
    US_80 = 2
    """Pulses of 80 microseconds."""
    US_120 = 3
    """Pulses of 120 microseconds."""
    US_200 = 4
    """Pulses of 200 microseconds."""
    US_600 = 5
    """Pulses of 600 microseconds."""
    MS_1 = 6
    """Pulses of 1 millisecond."""
    MS_4 = 7
    """Pulses of 4 milliseconds."""
    MS_10 = 8
    """Pulses of 10 milliseconds."""
    MS_20 = 9
    """Pulses of 20 milliseconds."""
    MS_40 = 10
    """Pulses of 40 milliseconds."""

class Encoded:
    """A command's frame (CR LF included) and the encoder's comment, from encode()."""
    @property
    def command(self) -> str:
        """The command's name, as encode() took it."""
    @property
    def frame(self) -> str:
        """The frame to write, CR LF included."""
    @property
    def comment(self) -> str:
        """The encoder's readable comment on the command (in Korean, as the classic API's)."""

class Analysis:
    """What a frame asks, as the frame reader sees it; from analyze()."""
    @property
    def error(self) -> ErrorCode:
        """NO_ERROR, or why the frame could not be read."""
    @property
    def comment(self) -> str:
        """The reader's readable comment on the frame."""
    @property
    def mode(self) -> Mode:
        """What the frame asks."""
    @property
    def channel(self) -> Channel:
        """The channel it names, 1 to 8, or "all"."""
    @property
    def level(self) -> int:
        """The level a dimmer frame sets."""
    @property
    def light_mode(self) -> LightMode:
        """The light mode a light-mode frame sets."""
    @property
    def power(self) -> bool:
        """Whether a power frame switches on."""

class ReplyCheck:
    """A reply line checked against its command; true when the controller accepted it."""
    @property
    def accepted(self) -> bool:
        """Whether the reply accepts the command ("O" and no fault)."""
    @property
    def error(self) -> ErrorCode:
        """NO_ERROR, or what the reply check found wrong."""
    @property
    def reply(self) -> str:
        """The reply line without CR LF."""
    @property
    def comment(self) -> str:
        """The reply check's readable comment ("OK", "NG ...")."""
    @property
    def decision(self) -> str:
        """The reply check's mark: "○" accepted, "×" not."""
    def __bool__(self) -> bool: ...

def encode(command: CommandName, value: object = None, *, channel: Channel = 1,
           series: Series = "pd3", eia485_id: Optional[int] = None, checksum: bool = True,
           unit: Literal[10, 8] = 10) -> Encoded:
    """The frame and comment of one command, without any connection. Values: level int,
    light_mode LightMode or int, power bool, addresses str, ports int, network (ip_address,
    subnet_mask, receive_port, default_gateway); the status and query commands take none."""

def analyze(frame: str, *, series: Series = "pd3", eia485_id: Optional[int] = None,
            checksum: bool = True, unit: Literal[10, 8] = 10) -> Analysis:
    """Reads a command frame back into what it asks."""

def check_reply(reply: str, sent: Encoded) -> ReplyCheck:
    """Checks a reply line against the command that encode() built."""

# --- the simulator --------------------------------------------------------------------------

class Faults:
    """Faults the simulator injects; times in seconds."""
    def __init__(self, *, reply_delay: float = 0.0, drop_every: int = 0, split_pieces: int = 0,
                 split_pause: float = 0.0, close_after: int = 0,
                 garbage: Optional[Literal["before", "instead"]] = None,
                 garbage_bytes: Optional[bytes] = None) -> None: ...
    @property
    def reply_delay(self) -> float:
        """Seconds the simulator waits before each reply."""
    @property
    def drop_every(self) -> int:
        """Every n-th command gets no reply; 0 never."""
    @property
    def split_pieces(self) -> int:
        """Each reply is written in this many pieces; 0 in one."""
    @property
    def split_pause(self) -> float:
        """Seconds between the pieces of a split reply."""
    @property
    def close_after(self) -> int:
        """The connection is closed after this many commands; 0 never."""
    @property
    def garbage(self) -> Optional[Literal["before", "instead"]]:
        """Garbage bytes written before each reply, instead of it, or not at all (None)."""
    @property
    def garbage_bytes(self) -> bytes:
        """The garbage written."""

class ChannelState:
    """One channel as the simulator keeps it."""
    @property
    def level(self) -> int:
        """The level last set."""
    @property
    def light_mode(self) -> LightMode:
        """The light mode last set."""
    @property
    def on(self) -> bool:
        """Whether the channel is switched on."""

class SimulatedNetwork:
    """Network settings written into the simulator, as received."""
    @property
    def ip_address(self) -> str:
        """The IP address written, as the frame carried it."""
    @property
    def subnet_mask(self) -> str:
        """The subnet mask written."""
    @property
    def default_gateway(self) -> str:
        """The default gateway written."""
    @property
    def receive_port(self) -> int:
        """The port it was told to receive on."""
    @property
    def return_address(self) -> str:
        """The address it was told to reply to."""
    @property
    def return_port(self) -> int:
        """The port it was told to reply to."""

class SimulatorCounters:
    """What the simulator has seen and done."""
    @property
    def connections_accepted(self) -> int:
        """Connections accepted since it started."""
    @property
    def connections_open(self) -> int:
        """Connections open now."""
    @property
    def commands_received(self) -> int:
        """Command lines received."""
    @property
    def replies_sent(self) -> int:
        """Replies written."""
    @property
    def replies_dropped(self) -> int:
        """Replies left out by drop_every."""
    @property
    def garbage_sent(self) -> int:
        """Garbage writes made."""

class Simulator:
    """A simulated controller on a free loopback port, or with pty=True on a pseudo-terminal
    (`device`), running until stop() or the end of its with block; afterwards it keeps its last
    state. With ids it answers as one EIA-485 controller per ID on one bus. A pty takes no
    faults but reply_delay."""
    def __init__(self, series: Series = "pd3", *, host: str = "127.0.0.1", port: int = 0,
                 eia485_id: Optional[int] = None, checksum: bool = True,
                 unit: Literal[10, 8] = 10, faults: Faults = ...,
                 ids: Sequence[int] = ..., pty: bool = False) -> None: ...
    def __enter__(self) -> "Simulator":
        """The simulator itself, running."""
    def __exit__(self, *args: object) -> None:
        """Stops it."""
    def stop(self) -> None:
        """Stops serving and lets the port (or the pty) go; the state stays readable."""
    @property
    def host(self) -> str:
        """The address it listens on."""
    @property
    def port(self) -> int:
        """The port it listens on (0 for a pty)."""
    @property
    def endpoint(self) -> str:
        """Where it serves: HOST:PORT, or the pty's path."""
    @property
    def device(self) -> Optional[str]:
        """The pty's path, or None on TCP."""
    @property
    def ids(self) -> list[int]:
        """The EIA-485 IDs it answers as a bus; empty for a lone controller."""
    @property
    def running(self) -> bool:
        """Whether it still serves."""
    @property
    def faults(self) -> Faults:
        """The faults it injects; settable while it runs on TCP."""
    @faults.setter
    def faults(self, faults: Faults) -> None: ...
    @property
    def levels(self) -> list[int]:
        """The eight channels' levels (of the lowest ID on a bus)."""
    @property
    def channels(self) -> list[ChannelState]:
        """The eight channels' states (of the lowest ID on a bus)."""
    def levels_of(self, id: int) -> list[int]:
        """The eight levels of the controller with that ID on a bus."""
    def channel(self, channel: int, *, id: Optional[int] = None) -> ChannelState:
        """One channel's state, 1 to 8, of the lone controller or of the one with `id`."""
    @property
    def network(self) -> SimulatedNetwork:
        """The network settings written into it."""
    @property
    def counters(self) -> SimulatorCounters:
        """What it has seen and done."""
    def wait_for_replies(self, count: int, timeout: float = 5.0) -> bool:
        """Waits until it has sent `count` replies in all; False when the timeout passed first."""

def simulated(series: Series = "pd3", **options: Any) -> Iterator[Simulator]:
    """Runs a Simulator until the generator is closed: `yield from` it in a pytest fixture,

        @pytest.fixture
        def simulator():
            yield from tessaran.simulated(series="pd3")
    """

# --- the controller -------------------------------------------------------------------------

class Error(enum.IntEnum):
    """Why a controller call was not accepted; `message` says it in English."""
    INVALID_CH_DIMMER = 1
    """The dimmer command named a channel it cannot set."""
    INVALID_CH_FLASH = 2
    """The light-mode command named a channel it cannot set."""
    INVALID_CH_CHECK_STATUS = 3
    """The status query named a channel it cannot read."""
    INVALID_RCV_LENGTH = 4
    """The reply's length fits none of its forms."""
    INVALID_RCV_COMMAND = 5
    """The reply was not the answer to the command."""
    INVALID_RCV_CHECKSUM = 6
    """The reply's checksum did not match."""
    INVALID_RCV_OUT_RANGE = 7
    """The reply named all channels."""
    TIMEOUT = 8
    """No reply after every write of the command."""
    NO_DATA = 9
    """There was nothing to read."""
    INVALID_SND_COMMAND = 10
    """The command could not be built."""
    CONTROLLER_REFUSED = 100
    """The controller answered "N": it did not carry the command out."""
    NOT_ACCEPTED = 101
    """The answer letter was neither "O" nor "N"."""
    CONNECTION_REFUSED = 120
    """Nothing listens at the address and port."""
    HOST_UNREACHABLE = 121
    """No route to the host."""
    CONNECT_TIMEOUT = 122
    """No connection within the connect timeout."""
    CLOSED_BY_CONTROLLER = 123
    """The controller closed the connection."""
    REPLY_WITHOUT_LINE_END = 124
    """The reply ended without its line end (see Outcome.unended)."""
    REPLY_TOO_LONG = 125
    """A reply line exceeded the line bound."""
    LINK_ERROR = 126
    """Any other failure of the socket or line."""
    NOT_CONNECTED = 127
    """No connection is open, or it is being opened again."""
    CANCELLED = 128
    """disconnect(), the controller's end or a withdrawal ended the call."""
    TOO_MANY_OPEN_FILES = 129
    """The process has no descriptor left for the link."""
    STOPPED_ANSWERING = 130
    """The peer stopped acknowledging: it is off, unplugged or unreachable."""
    NO_SUCH_DEVICE = 160
    """No device at the serial line's path."""
    DEVICE_BUSY = 161
    """Another process has the serial line open."""
    RS485_REFUSED = 162
    """The line's driver refused the RS-485 mode."""
    LINE_HUNG_UP = 163
    """The serial line hung up: its device went away."""
    BUS_MISMATCH = 164
    """A controller that cannot share the bus."""
    INVALID_CHANNEL = 140
    """A channel outside what the series has."""
    INVALID_LEVEL = 141
    """A level outside the series' range."""
    INVALID_LIGHT_MODE = 142
    """A light mode outside ALWAYS to MS_40."""
    UNSUPPORTED = 143
    """The series has no such command."""
    INVALID_OPTIONS = 144
    """An option out of range; Outcome.problem names it."""
    INVALID_ADDRESS = 145
    """A network setting that is not four dotted numbers."""
    WOULD_DEADLOCK = 146
    """A blocking call made on the engine's own thread."""
    INVALID_PORT = 147
    """A network setting's port outside 1 to 65535."""
    @property
    def message(self) -> str:
        """The error in English."""

class OverCurrent(enum.IntEnum):
    """What the over-current check reports."""
    NORMAL = 0
    """No over-current."""
    ABNORMAL = 1
    """An over-current was found."""
    UNKNOWN = 2
    """An answer that is neither."""

class ChannelStatus:
    """One channel as its controller reports it; compares, copies and pickles by value."""
    def __init__(self, *, level: int = 0, light_mode: Union[LightMode, int] = LightMode.ALWAYS,
                 on: bool = False) -> None: ...
    @property
    def level(self) -> int:
        """The dimmer level."""
    @property
    def light_mode(self) -> LightMode:
        """The light mode."""
    @property
    def on(self) -> bool:
        """Whether the channel is lit."""

class Outcome(Generic[T]):
    """What became of one command: true when the controller accepted it. `value` is what a
    query read back (None otherwise). Compares, copies and pickles by value, so that results
    can come back from worker processes."""
    @property
    def accepted(self) -> bool:
        """Whether the controller answered "O" to the command."""
    @property
    def error(self) -> Optional[Error]:
        """Why not, or None when accepted."""
    @property
    def message(self) -> str:
        """The error in English; empty when accepted."""
    @property
    def problem(self) -> str:
        """For a usage error: which value is wrong and why; empty otherwise."""
    @property
    def frame(self) -> str:
        """The command as written, CR LF included; empty when nothing was sent."""
    @property
    def command_comment(self) -> str:
        """The encoder's comment on the command."""
    @property
    def reply(self) -> str:
        """The reply line taken as the command's answer, without CR LF."""
    @property
    def comment(self) -> str:
        """The reply check's comment ("OK", "NG ...")."""
    @property
    def decision(self) -> str:
        """The reply check's mark: "○", "×", or empty when no reply was checked."""
    @property
    def unended(self) -> bytes:
        """REPLY_WITHOUT_LINE_END: the bytes that came after the last line end."""
    @property
    def writes(self) -> int:
        """How many times the frame was written."""
    @property
    def elapsed(self) -> float:
        """Seconds from the call until the outcome was known."""
    @property
    def value(self) -> T:
        """What a query read back (ChannelStatus, OverCurrent or int); None for other commands
        and when the command was not accepted."""
    def __bool__(self) -> bool: ...

class EventKind(enum.Enum):
    """What happened on a controller's link."""
    CONNECTED = 0
    """The connection opened."""
    WRITTEN = 1
    """A command's frame was written for the first time."""
    RETRIED = 2
    """A frame was written again after a reply timeout."""
    REPLY = 3
    """A reply line answered the command."""
    DISCARDED = 4
    """Input was thrown away (see Event.discard)."""
    RECONNECTING = 5
    """An attempt to open the connection again is due (see Event.delay)."""
    FAILED = 6
    """A connect failed or the connection was lost (see Event.error)."""
    DISCONNECTED = 7
    """The connection closed."""

class DiscardReason(enum.Enum):
    """Why input was thrown away."""
    NONE = 0
    """Not a discard."""
    STALE_INPUT = 1
    """It was waiting before the write, so it cannot answer it."""
    RETRY_REPLY = 2
    """A late reply to an earlier write of an answered command."""
    WRONG_CHANNEL = 3
    """Its channel is not the command's."""
    WRONG_ID = 4
    """Its EIA-485 ID is not the command's."""
    WRONG_FORM = 5
    """Its length fits no reply of the command."""
    OVERLONG = 6
    """The line exceeded the line bound."""
    UNSOLICITED = 7
    """No command was waiting for it."""
    LATE_REPLY = 8
    """A reply that came after its command had ended."""

class Event:
    """One event of a controller, as its observer gets it."""
    @property
    def kind(self) -> EventKind:
        """What happened."""
    @property
    def text(self) -> str:
        """The frame or line concerned; may be empty."""
    @property
    def error(self) -> Optional[Error]:
        """FAILED: why."""
    @property
    def write(self) -> int:
        """WRITTEN, RETRIED: which write of the command it was."""
    @property
    def discard(self) -> DiscardReason:
        """DISCARDED: why."""
    @property
    def delay(self) -> float:
        """RECONNECTING: seconds until the attempt."""

Parity = Literal["none", "odd", "even"]
Flow = Literal["none", "hardware", "software"]

class ConnectError(ConnectionError):
    """A with block could not connect its Controller; `outcome` says why."""
    outcome: Outcome[None]
    """The outcome of the connect that failed."""
    def __init__(self, outcome: Outcome[None]) -> None: ...

class ControllerBus:
    """One EIA-485 bus (a serial line, or a TCP gateway in front of one) shared by the
    controllers made with Controller(bus=..., eia485_id=...): one frame on the wire at a time.
    Its timing is that of every command on it; its address takes no #ID."""
    def __init__(self, host: Optional[str] = None, port: Optional[int] = None, *,
                 address: Optional[str] = None, device: Optional[str] = None,
                 baud: Optional[int] = None, data_bits: Optional[int] = None,
                 parity: Optional[Parity] = None, stop_bits: Optional[int] = None,
                 flow: Optional[Flow] = None, rs485: Optional[bool] = None,
                 connect_timeout: float = 3.0, reply_timeout: float = 1.0,
                 writes_per_command: int = 3, reconnect: bool = True,
                 observer: Optional[Callable[[Event], None]] = None) -> None: ...
    def __enter__(self) -> "ControllerBus":
        """The bus, its link opened."""
    def __exit__(self, *args: object) -> None:
        """Closes its link."""
    def connect(self) -> Outcome[None]:
        """Opens the bus's link."""
    def disconnect(self) -> Outcome[None]:
        """Closes the bus's link; its controllers' commands end as cancelled."""
    @property
    def connected(self) -> bool:
        """Whether the link is open now."""
    @property
    def address(self) -> str:
        """Where the bus is, as an address text."""

class Controller:
    """One controller on TCP, a serial line or a bus. `host` may be an address text
    ("tcp://HOST:PORT", "serial:/dev/ttyUSB0?baud=9600#5"), as may `address`; `device` with
    the serial keywords names a line. A malformed place raises ValueError here, naming the part.

    A command on a controller that is not connected connects first; a failed connect is that
    command's outcome. A with block connects and raises ConnectError when it cannot. Controller
    and network failures are outcomes; usage errors raise ValueError or TypeError before anything
    is sent. Blocking calls release the GIL and return at once on Ctrl-C (KeyboardInterrupt; a
    command already written ends in the library, one still queued is withdrawn). Each has an
    asyncio form ending in _async, a coroutine: cancelling its task withdraws the command while
    it is unwritten; a written one ends in the library, and its outcome is dropped. `timeout=` is
    that call's reply timeout in seconds, per write. Events go to the observer or, without one,
    to the `tessaran` logger; the observer is held so that it may refer to the controller's owner
    without keeping it alive. In a child after os.fork() a controller of the parent raises
    RuntimeError: make a new one."""
    connect_outcome: Optional[Outcome[None]]
    """The outcome of the connect its with block made; None before one."""
    def __init__(self, host: Optional[str] = None, port: Optional[int] = None,
                 series: Series = "pd3", eia485_id: Optional[int] = None,
                 checksum: bool = True, *, address: Optional[str] = None,
                 device: Optional[str] = None, baud: Optional[int] = None,
                 data_bits: Optional[int] = None, parity: Optional[Parity] = None,
                 stop_bits: Optional[int] = None, flow: Optional[Flow] = None,
                 rs485: Optional[bool] = None, bus: Optional[ControllerBus] = None,
                 unit: Literal[10, 8] = 10, connect_timeout: float = 3.0,
                 reply_timeout: float = 1.0, writes_per_command: int = 3,
                 reconnect: bool = True, reconnect_delay_min: float = 0.1,
                 reconnect_delay_max: float = 5.0, keepalive: bool = True,
                 keepalive_idle: float = 10.0, keepalive_interval: float = 2.0,
                 keepalive_probes: int = 3,
                 observer: Optional[Callable[[Event], None]] = None) -> None:
        """Checks every argument and makes the controller, not yet connected. Times are in
        seconds; keepalive (TCP) finds a controller that went silent; with reconnect a lost
        connection, or one that failed at first, is opened again with a back-off from
        reconnect_delay_min doubling to reconnect_delay_max."""
    def __enter__(self) -> "Controller":
        """Connects, or raises ConnectError."""
    def __exit__(self, *args: object) -> None:
        """Disconnects."""
    async def __aenter__(self) -> "Controller":
        """Connects, or raises ConnectError."""
    async def __aexit__(self, *args: object) -> None:
        """Disconnects."""
    @property
    def connected(self) -> bool:
        """Whether the connection is open now."""
    @property
    def host(self) -> str:
        """The host it connects to (TCP)."""
    @property
    def port(self) -> int:
        """The port it connects to (TCP)."""
    @property
    def device(self) -> Optional[str]:
        """The serial line's path, or None on TCP."""
    @property
    def address(self) -> str:
        """Where it is, as an address text."""
    @property
    def eia485_id(self) -> Optional[int]:
        """Its EIA-485 ID, or None for the TCP/IP form."""
    @property
    def series(self) -> str:
        """Its series: "pd3", "psb3", "pscc" or "pfbr"."""
    @property
    def reply_timeout(self) -> float:
        """Seconds each write waits for its reply, for calls without timeout=; settable."""
    @reply_timeout.setter
    def reply_timeout(self, seconds: float) -> None: ...
    @property
    def connect_timeout(self) -> float:
        """Seconds a connect waits."""
    @property
    def writes_per_command(self) -> int:
        """How many times a command is written before it times out."""
    @property
    def reconnect(self) -> bool:
        """Whether a lost connection is opened again."""

    def connect(self) -> Outcome[None]:
        """Opens the connection; accepted at once when it is open."""
    async def connect_async(self) -> Outcome[None]:
        """Opens the connection; accepted at once when it is open."""
    def disconnect(self) -> Outcome[None]:
        """Closes the connection and stops reconnecting; commands queued or in flight end with
        CANCELLED."""
    async def disconnect_async(self) -> Outcome[None]:
        """Closes the connection and stops reconnecting."""
    def close(self) -> Outcome[None]:
        """The same as disconnect(), as files and sockets name it."""

    def set_level(self, channel: int, level: int, *,
                  timeout: Optional[float] = None) -> Outcome[None]:
        """Sets the dimmer level of a channel (1 to 8): 0 to 255, 10-bit PFBR 0 to 1023."""
    async def set_level_async(self, channel: int, level: int, *,
                              timeout: Optional[float] = None) -> Outcome[None]:
        """Sets the dimmer level of a channel."""
    def set_light_mode(self, channel: int, mode: Union[LightMode, int], *,
                       timeout: Optional[float] = None) -> Outcome[None]:
        """Sets the light mode of a channel. Not PFBR."""
    async def set_light_mode_async(self, channel: int, mode: Union[LightMode, int], *,
                                   timeout: Optional[float] = None) -> Outcome[None]:
        """Sets the light mode of a channel."""
    def set_power(self, channel: int, on: bool, *,
                  timeout: Optional[float] = None) -> Outcome[None]:
        """Switches a channel on (True) or off (False)."""
    async def set_power_async(self, channel: int, on: bool, *,
                              timeout: Optional[float] = None) -> Outcome[None]:
        """Switches a channel on or off."""
    def set_power_all(self, on: bool, *, timeout: Optional[float] = None) -> Outcome[None]:
        """Switches every channel on or off with one command. Not PFBR."""
    async def set_power_all_async(self, on: bool, *,
                                  timeout: Optional[float] = None) -> Outcome[None]:
        """Switches every channel on or off."""
    def status(self, channel: int, *,
               timeout: Optional[float] = None) -> Outcome[ChannelStatus]:
        """Reads back a channel's level, light mode and power state. Not PFBR."""
    async def status_async(self, channel: int, *,
                           timeout: Optional[float] = None) -> Outcome[ChannelStatus]:
        """Reads back a channel's state."""
    def check_over_current(self, *, timeout: Optional[float] = None) -> Outcome[OverCurrent]:
        """Asks for the over-current state. Not PFBR."""
    async def check_over_current_async(self, *,
                                       timeout: Optional[float] = None) -> Outcome[OverCurrent]:
        """Asks for the over-current state."""
    def init_all_channels(self, *, timeout: Optional[float] = None) -> Outcome[None]:
        """Initialises all channels. Not PFBR."""
    async def init_all_channels_async(self, *,
                                      timeout: Optional[float] = None) -> Outcome[None]:
        """Initialises all channels."""

    def query_knob(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the operating knob's value."""
    async def query_knob_async(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the operating knob's value."""
    def query_command_setting(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the commanded setting."""
    async def query_command_setting_async(self, *,
                                          timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the commanded setting."""
    def query_version(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the version."""
    async def query_version_async(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the version."""
    def query_status(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the status word."""
    async def query_status_async(self, *, timeout: Optional[float] = None) -> Outcome[int]:
        """PFBR: reads the status word."""

    def set_ip_address(self, address: str, *, timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the controller's IP address (dotted)."""
    async def set_ip_address_async(self, address: str, *,
                                   timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the controller's IP address."""
    def set_subnet_mask(self, mask: str, *, timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the controller's subnet mask."""
    async def set_subnet_mask_async(self, mask: str, *,
                                    timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the controller's subnet mask."""
    def set_default_gateway(self, gateway: str, *,
                            timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the controller's default gateway."""
    async def set_default_gateway_async(self, gateway: str, *,
                                        timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the controller's default gateway."""
    def set_receive_port(self, port: int, *, timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the port the controller receives on."""
    async def set_receive_port_async(self, port: int, *,
                                     timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the port the controller receives on."""
    def set_return_address(self, address: str, *,
                           timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the address the controller replies to."""
    async def set_return_address_async(self, address: str, *,
                                       timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the address the controller replies to."""
    def set_return_port(self, port: int, *, timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the port the controller replies to."""
    async def set_return_port_async(self, port: int, *,
                                    timeout: Optional[float] = None) -> Outcome[None]:
        """Writes the port the controller replies to."""
    def set_network(self, *, ip_address: str, subnet_mask: str, default_gateway: str,
                    receive_port: int, timeout: Optional[float] = None) -> Outcome[None]:
        """Writes address, mask, gateway and receive port in one frame."""
    async def set_network_async(self, *, ip_address: str, subnet_mask: str,
                                default_gateway: str, receive_port: int,
                                timeout: Optional[float] = None) -> Outcome[None]:
        """Writes address, mask, gateway and receive port in one frame."""

    def execute(self, command: CommandName, value: object = None, *, channel: Channel = 1,
                timeout: Optional[float] = None) -> Outcome[Any]:
        """Any command by the names encode() takes (COMMANDS, but the network ones); `value`
        is filled as the named method fills it."""
    async def execute_async(self, command: CommandName, value: object = None, *,
                            channel: Channel = 1,
                            timeout: Optional[float] = None) -> Outcome[Any]:
        """Any command by its name."""

# --- the station file -----------------------------------------------------------------------

# A ValueError whose `problems` lists (file, line, column, message) for every problem found.
StationError: type[ValueError]
"""A station file that cannot be read: `problems` lists (file, line, column, message)."""

class StationController:
    """One controller of a station file."""
    @property
    def name(self) -> str:
        """The controller's name in the file."""
    @property
    def address(self) -> str:
        """Where it is, as an address text."""
    @property
    def series(self) -> Series:
        """Its series."""
    @property
    def checksum(self) -> bool:
        """Whether its frames carry a checksum."""
    @property
    def unit(self) -> Literal[10, 8]:
        """Bits of a PFBR level."""
    @property
    def connect_timeout(self) -> float:
        """Seconds a connect waits."""
    @property
    def reply_timeout(self) -> float:
        """Seconds each write waits for its reply."""
    @property
    def writes_per_command(self) -> int:
        """Writes before a command times out."""
    @property
    def channels(self) -> dict[str, int]:
        """Channel labels and their numbers."""
    @property
    def line(self) -> int:
        """The file line it was written on."""
    def channel(self, text: str) -> Optional[int]:
        """The channel a label or number names, or None."""
    def controller(self, *, reconnect: bool = True,
                   observer: Optional[Callable[[Event], None]] = None) -> Controller:
        """A Controller for it, not yet connected."""

class StationRecipe:
    """A named set of levels: (controller, channel, level) in file order of the controllers."""
    @property
    def name(self) -> str:
        """The recipe's name."""
    @property
    def levels(self) -> list[tuple[str, int, int]]:
        """Its levels: (controller, channel, level)."""

class Station:
    """The controllers, recipes and gateway of a station file, as the command reads it."""
    @staticmethod
    def load(path: Union[str, "os.PathLike[str]"]) -> "Station":
        """Reads a station file; StationError lists every problem."""
    @staticmethod
    def parse(text: str, source: str = "station") -> "Station":
        """Reads a station file's text; StationError lists every problem."""
    @property
    def name(self) -> str:
        """The station's name."""
    @property
    def source(self) -> str:
        """Where the text came from."""
    @property
    def controllers(self) -> list[StationController]:
        """Its controllers, in file order."""
    @property
    def recipes(self) -> list[StationRecipe]:
        """Its recipes, in file order."""
    @property
    def gateway(self) -> Optional[dict[str, Any]]:
        """Its gateway table, or None."""
    def controller(self, name: str) -> StationController:
        """The controller of that name."""
    def recipe(self, name: str) -> StationRecipe:
        """The recipe of that name."""
    def table(self, name: str) -> Optional[dict[str, Any]]:
        """A table of the file by name, or None."""
