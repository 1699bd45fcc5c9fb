"""Values as Python users expect: every object's repr shows its state with enum members by
name, and outcomes and channel states pickle, copy and compare by value."""

import copy
import pickle

import pytest

import tessaran


@pytest.fixture
def outcomes(simulator):
    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        ctl.set_light_mode(3, tessaran.LightMode.MS_4)
        yield ctl, ctl.status(3), ctl.set_level(1, 9)


def test_an_outcome_survives_pickle_and_copy_whole(outcomes):
    _, status, level = outcomes
    for out in (status, level):
        for made in (pickle.loads(pickle.dumps(out)), copy.copy(out), copy.deepcopy(out)):
            assert made == out and made is not out
            assert (made.accepted, made.error, made.frame, made.reply, made.comment,
                    made.decision, made.writes, made.elapsed, made.value) == (
                out.accepted, out.error, out.frame, out.reply, out.comment, out.decision,
                out.writes, out.elapsed, out.value)
    assert status != level


def test_a_failed_outcome_keeps_its_error_and_problem(refused_port):
    out = tessaran.Controller("127.0.0.1", refused_port, reconnect=False).set_level(1, 1)
    again = pickle.loads(pickle.dumps(out))
    assert again == out and again.error == tessaran.Error.CONNECTION_REFUSED and not again


def test_channel_status_compares_and_pickles_by_value(outcomes):
    _, status, _ = outcomes
    expected = tessaran.ChannelStatus(level=0, light_mode=tessaran.LightMode.MS_4, on=False)
    assert status.value == expected and status.value != tessaran.ChannelStatus()
    assert pickle.loads(pickle.dumps(expected)) == expected == copy.copy(expected)
    assert repr(expected) == "ChannelStatus(level=0, light_mode=LightMode.MS_4, on=False)"


def test_reprs_show_state(outcomes, simulator):
    ctl, status, level = outcomes
    shown = {
        repr(ctl): [f"tcp://127.0.0.1:{simulator.port}", "series='pd3'", "connected=True"],
        repr(level): ["accepted=True", "frame='@00F0097", "writes=1"],
        repr(status): ["value=ChannelStatus(level=0, light_mode=LightMode.MS_4, on=False)"],
        repr(simulator): [f"endpoint='127.0.0.1:{simulator.port}'", "running=True"],
        repr(simulator.faults): ["reply_delay=0.0", "drop_every=0", "garbage=None"],
        repr(simulator.counters): ["connections_accepted=1", "commands_received=3"],
        repr(simulator.channel(3)): ["light_mode=<LightMode.MS_4: 7>"],
        repr(tessaran.analyze(tessaran.encode("level", 5).frame)): [
            "error=<ErrorCode.NO_ERROR: 0>", "mode=<Mode.DIMMER: 0>", "level=5"],
        repr(tessaran.check_reply("@00O00\r\n", tessaran.encode("level", 5))): [
            "accepted=False", "INVALID_RCV_CHECKSUM", "reply='@00O00'"],
    }
    for text, parts in shown.items():
        assert all(part in text for part in parts), text
        assert " object at 0x" not in text
