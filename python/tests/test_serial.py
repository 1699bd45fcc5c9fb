"""Addresses, serial lines and EIA-485 buses: one address text for every link, a controller on a
simulated pseudo-terminal, and a bus shared by controllers on several threads."""

import random
import threading

import pytest

import tessaran

# (positional arguments, keywords) -> (canonical address, serial device, EIA-485 ID)
ACCEPTED = [
    (("127.0.0.1",), {}, "tcp://127.0.0.1:40001", None, None),
    (("127.0.0.1", 4001), {}, "tcp://127.0.0.1:4001", None, None),
    (("::1", 4001), {}, "tcp://[::1]:4001", None, None),
    (("127.0.0.1", 4001), {"eia485_id": 7}, "tcp://127.0.0.1:4001#7", None, 7),
    (("tcp://127.0.0.1:4001",), {}, "tcp://127.0.0.1:4001", None, None),
    (("tcp://[::1]:4001#5",), {}, "tcp://[::1]:4001#5", None, 5),
    ((), {"address": "tcp://localhost:40001"}, "tcp://localhost:40001", None, None),
    (("serial:/dev/ttyUSB0",), {}, "serial:/dev/ttyUSB0", "/dev/ttyUSB0", None),
    (("serial:/dev/pts/3#5",), {}, "serial:/dev/pts/3#5", "/dev/pts/3", 5),
    (("serial:/dev/ttyS0?baud=9600&parity=none",), {}, "serial:/dev/ttyS0", "/dev/ttyS0", None),
    ((), {"address": "serial:/dev/ttyS0?parity=even&baud=19200&stop=2#0"},
     "serial:/dev/ttyS0?baud=19200&parity=even&stop=2#0", "/dev/ttyS0", 0),
    ((), {"address": "serial:/dev/ttyS1", "eia485_id": 99},
     "serial:/dev/ttyS1#99", "/dev/ttyS1", 99),
    ((), {"device": "/dev/ttyUSB1"}, "serial:/dev/ttyUSB1", "/dev/ttyUSB1", None),
    ((), {"device": "/dev/ttyUSB1", "baud": 115200, "data_bits": 7, "parity": "odd",
          "stop_bits": 2, "flow": "hardware", "rs485": True, "eia485_id": 3},
     "serial:/dev/ttyUSB1?baud=115200&data=7&parity=odd&stop=2&flow=hardware&rs485=on#3",
     "/dev/ttyUSB1", 3),
    ((), {"device": "/dev/ttyUSB1", "rs485": False, "flow": "software"},
     "serial:/dev/ttyUSB1?flow=software", "/dev/ttyUSB1", None),
]


@pytest.mark.parametrize("args,kwargs,address,device,eia485_id", ACCEPTED)
def test_every_address_form_reads_as_its_canonical_text(args, kwargs, address, device, eia485_id):
    ctl = tessaran.Controller(*args, **kwargs)
    assert (ctl.address, ctl.device, ctl.eia485_id) == (address, device, eia485_id)
    assert not ctl.connected


# (positional arguments, keywords) -> exception, words of its message
REFUSED = [
    (("udp://127.0.0.1:4001",), {}, ValueError, "scheme 'udp' is unknown"),
    (("tcp://127.0.0.1",), {}, ValueError, "port is missing"),
    (("tcp://127.0.0.1:70000",), {}, ValueError, "port '70000' must be from 1 to 65535"),
    (("tcp://127.0.0.1:4001#100",), {}, ValueError, "ID '100' must be from 0 to 99"),
    (("tcp://[::1:4001",), {}, ValueError, "lacks its ']'"),
    (("serial:",), {}, ValueError, "device path is missing"),
    (("serial:dev/ttyS0",), {}, ValueError, "device path 'dev/ttyS0' is not absolute"),
    ((), {"address": "serial:/dev/ttyS0?baud=1234"}, ValueError, "baud '1234' is no standard rate"),
    ((), {"address": "serial:/dev/ttyS0?speed=9600"}, ValueError,
     "serial option 'speed' is unknown"),
    ((), {"address": "serial:/dev/ttyS0?parity=mark"}, ValueError, "parity 'mark' must be one of"),
    ((), {"address": "serial:/dev/ttyS0?baud=9600&baud=4800"}, ValueError, "is given twice"),
    ((), {"device": "/dev/ttyS0", "data_bits": 9}, ValueError, "data '9' must be from 5 to 8"),
    ((), {"device": "/dev/ttyS0", "stop_bits": 3}, ValueError, "stop '3' must be from 1 to 2"),
    ((), {"device": "/dev/ttyS0", "parity": "space"}, ValueError, "parity 'space' must be one of"),
    ((), {"device": "/dev/ttyS0?baud=9600"}, ValueError, "must not hold"),
    ((), {"device": "ttyS0"}, ValueError, "is not absolute"),
    ((), {"device": 3}, TypeError, "device must be a str"),
    ((), {"address": 3}, TypeError, "address must be a str"),
    ((), {}, ValueError, "give host, address or device"),
    (("127.0.0.1",), {"address": "tcp://127.0.0.1:1"}, ValueError, "one of host, address"),
    (("tcp://127.0.0.1:1",), {"address": "tcp://127.0.0.1:2"}, ValueError, "one address"),
    (("127.0.0.1",), {"device": "/dev/ttyS0"}, ValueError, "one of host, address or device"),
    (("tcp://127.0.0.1:1", 4001), {}, ValueError, "port goes with a host"),
    ((), {"address": "serial:/dev/ttyS0", "baud": 19200}, ValueError, "serial options go with"),
    (("127.0.0.1",), {"parity": "even"}, ValueError, "serial options go with"),
    (("serial:/dev/ttyS0#5",), {"eia485_id": 5}, ValueError, "not both"),
    (("127.0.0.1", 0), {}, ValueError, "port must be from 1 to 65535"),
    (("127.0.0.1", "4001"), {}, TypeError, "port must be an int"),
]


@pytest.mark.parametrize("args,kwargs,error,words", REFUSED)
def test_malformed_or_contradictory_links_raise(args, kwargs, error, words):
    with pytest.raises(error) as raised:
        tessaran.Controller(*args, **kwargs)
    assert words in str(raised.value)


def test_a_malformed_address_names_the_whole_text():
    with pytest.raises(ValueError) as raised:
        tessaran.Controller("tcp://127.0.0.1:port")
    assert str(raised.value) == "address 'tcp://127.0.0.1:port': port 'port' is not a number"


@pytest.fixture
def pty():
    yield from tessaran.simulated(series="pd3", pty=True)


def pty_controller(form, device):
    return {
        "positional": lambda: tessaran.Controller("serial:" + device),
        "address": lambda: tessaran.Controller(address="serial:" + device + "?baud=9600"),
        "device": lambda: tessaran.Controller(device=device, baud=9600, parity="none"),
    }[form]()


@pytest.mark.parametrize("form", ["positional", "address", "device"])
def test_controller_on_a_pty_drives_the_simulator(pty, form):
    assert pty.device.startswith("/dev/") and pty.ids == []
    with pty_controller(form, pty.device) as ctl:
        assert ctl.connect_outcome.accepted and ctl.device == pty.device
        assert ctl.set_level(3, 123).accepted
        assert ctl.set_power(3, True).accepted
        status = ctl.status(3)
    assert status.accepted and (status.value.level, status.value.on) == (123, True)
    assert pty.channel(3) == pty.channels[2] and pty.levels[2] == 123
    assert pty.wait_for_replies(3) and pty.counters.replies_sent == 3


def test_a_stopped_pty_simulator_keeps_its_state_and_the_line_is_gone():
    with tessaran.Simulator(pty=True) as sim:
        with tessaran.Controller(device=sim.device, reply_timeout=0.2, reconnect=False) as ctl:
            assert ctl.set_level(1, 9).accepted
            sim.stop()
            # The hang-up seen during the write, just before it, or earlier: then the connect
            # made for the command finds the line gone.
            gone = ctl.set_level(1, 10).error
            assert gone in (tessaran.Error.LINE_HUNG_UP, tessaran.Error.NOT_CONNECTED,
                            tessaran.Error.NO_SUCH_DEVICE), gone
    assert not sim.running and sim.levels[0] == 9 and sim.device.startswith("/dev/")


def test_a_pty_simulator_keeps_its_faults():
    with tessaran.Simulator(pty=True, faults=tessaran.Faults(drop_every=2)) as sim:
        with tessaran.Controller(device=sim.device, reply_timeout=0.2, writes_per_command=1,
                                 reconnect=False) as ctl:
            # Each on a channel of its own: a late reply of one could not pass for the next
            # command's, so no fence query takes a write of the simulator's count.
            ends = [ctl.set_level(channel, 7) for channel in (1, 2, 3)]
    assert [out.accepted for out in ends] == [True, False, True]
    assert ends[1].error == tessaran.Error.TIMEOUT


def test_a_wrong_device_path_is_an_outcome_and_nothing_is_sent():
    ctl = tessaran.Controller(device="/dev/tessaran-no-such-line", reconnect=False)
    with pytest.raises(tessaran.ConnectError) as raised:
        with ctl:
            raise AssertionError("the block runs only when connected")
    out = raised.value.outcome
    assert out.error == tessaran.Error.NO_SUCH_DEVICE and out.frame == ""
    out = ctl.set_level(1, 1)  # connects first, and fails the same way
    assert out.error == tessaran.Error.NO_SUCH_DEVICE and out.writes == 0


SIMULATOR_REFUSED = [
    ({"ids": [1, 2], "eia485_id": 1}, "eia485_id or ids"),
    ({"pty": True, "ids": [1, 1]}, "a bus ID appears twice"),
    ({"ids": [100]}, "bus IDs must be from 0 to 99"),
]


@pytest.mark.parametrize("kwargs,words", SIMULATOR_REFUSED)
def test_simulator_refuses_what_it_cannot_simulate(kwargs, words):
    with pytest.raises(ValueError) as raised:
        tessaran.Simulator(**kwargs)
    assert words in str(raised.value)


def test_pty_simulator_faults_are_fixed_and_unknown_ids_refused():
    with tessaran.Simulator(pty=True, ids=[1, 2], faults=tessaran.Faults(reply_delay=0.01)) as sim:
        assert sim.faults.reply_delay == pytest.approx(0.01)
        with pytest.raises(ValueError):
            sim.faults = tessaran.Faults()
        with pytest.raises(ValueError, match="no controller with ID 3"):
            sim.levels_of(3)


BUS_IDS = [1, 2, 5]
CALLS = 20


def bus_link(kind, sim):
    if kind == "pty":
        return tessaran.ControllerBus(device=sim.device)
    return tessaran.ControllerBus("127.0.0.1", sim.port)


@pytest.mark.parametrize("kind", ["pty", "tcp"])
def test_three_ids_on_one_bus_from_three_threads(kind):
    """Each thread drives its own ID; every answer is its own command's, and each simulated
    controller ends with the levels its thread set last."""
    with tessaran.Simulator(pty=kind == "pty", ids=BUS_IDS) as sim, bus_link(kind, sim) as bus:
        assert bus.connected
        controllers = {i: tessaran.Controller(bus=bus, eia485_id=i) for i in BUS_IDS}
        assert [c.address for c in controllers.values()] == [f"{bus.address}#{i}" for i in BUS_IDS]
        results = {i: [] for i in BUS_IDS}
        start = threading.Barrier(len(BUS_IDS))

        def worker(id_):
            rng = random.Random(id_)
            start.wait()
            for n in range(CALLS):
                channel, level = n % 8 + 1, rng.randrange(256)
                results[id_].append((channel, level, controllers[id_].set_level(channel, level)))

        threads = [threading.Thread(target=worker, args=(i,)) for i in BUS_IDS]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for id_ in BUS_IDS:
            expected = [0] * 8
            for channel, level, out in results[id_]:
                assert out.accepted, (id_, out)
                assert out.reply[3:6] == f"O{id_:02d}", out.reply  # answered by its own ID
                expected[channel - 1] = level
            assert sim.levels_of(id_) == expected
            assert controllers[id_].status(1).value.level == expected[0]
        # A reply counts once its last byte is written, which may be after the host read it.
        total = len(BUS_IDS) * (CALLS + 1)
        assert sim.wait_for_replies(total) and sim.counters.replies_sent == total


BUS_REFUSED = [
    ({"address": "serial:/dev/ttyS0#5"}, "takes no #ID"),
    ({}, "give host, address or device"),
    ({"device": "/dev/ttyS0", "baud": 1}, "baud '1' is no standard rate"),
]


@pytest.mark.parametrize("kwargs,words", BUS_REFUSED)
def test_bus_refuses_a_malformed_link(kwargs, words):
    with pytest.raises(ValueError) as raised:
        tessaran.ControllerBus(**kwargs)
    assert words in str(raised.value)


def test_controller_on_a_bus_needs_an_id_and_no_link_of_its_own():
    bus = tessaran.ControllerBus(device="/dev/ttyS0")
    assert bus.address == "serial:/dev/ttyS0" and not bus.connected
    on_bus = tessaran.Controller(bus=bus, eia485_id=7)
    assert (on_bus.address, on_bus.device, on_bus.eia485_id) == (
        "serial:/dev/ttyS0#7", "/dev/ttyS0", 7)
    with pytest.raises(ValueError, match="needs its eia485_id"):
        tessaran.Controller(bus=bus)
    for link in [{"host": "127.0.0.1"}, {"port": 4001}, {"device": "/dev/ttyS1"}, {"baud": 9600}]:
        with pytest.raises(ValueError, match="no link of its own"):
            tessaran.Controller(bus=bus, eia485_id=1, **link)


def test_a_taken_id_on_a_bus_is_a_mismatch():
    with tessaran.Simulator(pty=True, ids=[4]) as sim, \
            tessaran.ControllerBus(device=sim.device) as bus:
        first = tessaran.Controller(bus=bus, eia485_id=4)
        second = tessaran.Controller(bus=bus, eia485_id=4)
        assert first.set_level(1, 44).accepted
        assert second.set_level(1, 45).error == tessaran.Error.BUS_MISMATCH
        assert sim.levels_of(4)[0] == 44
