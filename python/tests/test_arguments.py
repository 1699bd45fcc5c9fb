"""Arguments as Python users expect: None and bool are no numbers or switches, a number out of
range names its range, and timeouts can be set after construction and per call."""

import pytest

import tessaran

# A call with a wrong argument, the exception and words it must raise.
STRICT = [
    (lambda c: c.set_power(1, None), TypeError, "True or False"),
    (lambda c: c.set_power(1, 1), TypeError, "True or False"),
    (lambda c: c.set_power_all(None), TypeError, "True or False"),
    (lambda c: c.set_level(1, True), TypeError, "must be an int"),
    (lambda c: c.set_level(True, 1), TypeError, "must be an int"),
    (lambda c: c.set_level(1, None), TypeError, "must be an int"),
    (lambda c: c.set_level(1, 2.0), TypeError, "must be an int"),
    (lambda c: c.set_level(1, 2**40), ValueError, "from 0 to 255, not 1099511627776"),
    (lambda c: c.set_level(1, -1), ValueError, "from 0 to 255"),
    (lambda c: c.set_level(2**64, 1), ValueError, "channel must be from 1 to 8"),
    (lambda c: c.status(9), ValueError, "channel must be from 1 to 8"),
    (lambda c: c.set_light_mode(1, 11), ValueError, "from 0 to 10"),
    (lambda c: c.set_light_mode(1, False), TypeError, "must be an int"),
    (lambda c: c.set_receive_port(70000), ValueError, "from 1 to 65535"),
    (lambda c: c.set_ip_address(None), TypeError, "must be a str"),
    (lambda c: c.set_level(1, 1, timeout=0), ValueError, "more than 0"),
    (lambda c: c.set_level(1, 1, timeout=True), TypeError, "seconds"),
    (lambda c: c.set_level(1, 1, timeout="1"), TypeError, "seconds"),
]


@pytest.mark.parametrize("call,error,words", STRICT)
def test_wrong_arguments_raise_before_anything_is_sent(simulator, call, error, words):
    ctl = tessaran.Controller("127.0.0.1", simulator.port)
    with pytest.raises(error) as raised:
        call(ctl)
    assert words in str(raised.value)
    assert simulator.counters.connections_accepted == 0  # not even connected


def test_a_wide_pfbr_takes_levels_to_1023():
    with tessaran.Simulator(series="pfbr") as sim:
        ctl = tessaran.Controller("127.0.0.1", sim.port, series="pfbr")
        assert ctl.set_level(1, 1023).accepted
        with pytest.raises(ValueError, match="from 0 to 1023"):
            ctl.set_level(1, 1024)


BAD_KEYWORDS = [
    ({"reconnect": None}, TypeError),
    ({"reconnect": 1}, TypeError),
    ({"keepalive": "yes"}, TypeError),
    ({"keepalive_probes": 0}, ValueError),
    ({"keepalive_idle": 0}, ValueError),
    ({"reconnect_delay_min": 2.0, "reconnect_delay_max": 1.0}, ValueError),
    ({"reply_timeout": None}, TypeError),
    ({"writes_per_command": 11}, ValueError),
]


@pytest.mark.parametrize("keywords,error", BAD_KEYWORDS)
def test_wrong_keywords_raise_at_construction(keywords, error):
    with pytest.raises(error):
        tessaran.Controller("127.0.0.1", **keywords)


def test_keepalive_and_back_off_keywords_are_taken():
    ctl = tessaran.Controller("127.0.0.1", keepalive=False, keepalive_idle=30, keepalive_interval=5,
                              keepalive_probes=4, reconnect_delay_min=0.5, reconnect_delay_max=2)
    assert ctl.reconnect and ctl.connect_timeout == 3.0


# Each timeout against a controller that never answers: reply timeout x writes is the time.
TIMEOUTS = [
    ({}, lambda c: c.set_level(1, 1), 2.0),
    ({}, lambda c: c.set_level(1, 1, timeout=0.1), 0.2),
    ({"set": 0.1}, lambda c: c.set_level(1, 1), 0.2),
    ({"set": 0.1}, lambda c: c.set_level(1, 1, timeout=0.25), 0.5),
    ({}, lambda c: c.execute("level", 1, timeout=0.1), 0.2),
]


@pytest.mark.parametrize("setup,call,expected", TIMEOUTS)
def test_timeouts_after_construction_and_per_call(setup, call, expected):
    with tessaran.Simulator(faults=tessaran.Faults(drop_every=1)) as sim:
        ctl = tessaran.Controller("127.0.0.1", sim.port, reply_timeout=1.0, writes_per_command=2)
        if "set" in setup:
            ctl.reply_timeout = setup["set"]
            assert ctl.reply_timeout == setup["set"]
        out = call(ctl)
    assert out.error == tessaran.Error.TIMEOUT and out.writes == 2
    assert expected * 0.9 <= out.elapsed < expected + 1.0
