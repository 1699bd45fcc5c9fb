"""The asyncio forms: futures of the running loop, settled without blocking it."""

import asyncio
import inspect
import time

import pytest

import tessaran
from conftest import eventually


def test_await_set_level(simulator):
    async def main():
        with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
            return await ctl.set_level_async(1, 100)

    out = asyncio.run(main())
    assert out.accepted and out.frame == tessaran.encode("level", 100).frame
    assert simulator.levels[0] == 100


def test_async_with_connects_and_disconnects(simulator):
    async def main():
        async with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
            assert ctl.connect_outcome.accepted and ctl.connected
            status = await ctl.status_async(1)
        return ctl, status

    ctl, status = asyncio.run(main())
    assert status.accepted and status.value.level == 0
    assert not ctl.connected


def test_many_controllers_in_flight_at_once():
    async def main(sims):
        ctls = [tessaran.Controller("127.0.0.1", s.port) for s in sims]
        await asyncio.gather(*(c.connect_async() for c in ctls))
        outs = await asyncio.gather(*(c.set_level_async(ch, 10 * ch + i)
                                      for i, c in enumerate(ctls) for ch in range(1, 9)))
        await asyncio.gather(*(c.disconnect_async() for c in ctls))
        return outs

    with tessaran.Simulator() as a, tessaran.Simulator() as b:
        outs = asyncio.run(main([a, b]))
        assert all(o.accepted for o in outs)
        assert a.levels == [10 * ch for ch in range(1, 9)]
        assert b.levels == [10 * ch + 1 for ch in range(1, 9)]


# Every asyncio form, and the value it reads back.
ASYNC_FORMS = [
    (lambda c: c.set_light_mode_async(2, tessaran.LightMode.MS_1), None),
    (lambda c: c.set_power_async(3, True), None),
    (lambda c: c.set_power_all_async(False), None),
    (lambda c: c.check_over_current_async(), tessaran.OverCurrent.NORMAL),
    (lambda c: c.init_all_channels_async(), None),
    (lambda c: c.execute_async("level", 3, channel=4), None),
    (lambda c: c.set_return_port_async(30002), None),
    (lambda c: c.set_subnet_mask_async("255.255.0.0"), None),
    (lambda c: c.set_network_async(ip_address="10.0.0.2", subnet_mask="255.0.0.0",
                                   default_gateway="10.0.0.1", receive_port=40002), None),
]


@pytest.mark.parametrize("call,value", ASYNC_FORMS)
def test_async_forms_give_outcomes(simulator, call, value):
    async def main():
        async with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
            return await call(ctl)

    out = asyncio.run(main())
    assert out.accepted and out.value == value


def test_loop_keeps_running_while_a_reply_is_awaited():
    async def ticker(ticks):
        while True:
            ticks.append(time.monotonic())
            await asyncio.sleep(0.01)

    async def main(port):
        ticks = []
        async with tessaran.Controller("127.0.0.1", port, reply_timeout=3.0) as ctl:
            task = asyncio.create_task(ticker(ticks))
            out = await ctl.set_level_async(1, 1)
            task.cancel()
        return out, ticks

    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.5)) as sim:
        out, ticks = asyncio.run(main(sim.port))
    assert out.accepted
    assert len(ticks) >= 10  # a blocked loop would have ticked once


def test_a_cancelled_wait_leaves_the_controller_usable():
    async def main(sim):
        async with tessaran.Controller("127.0.0.1", sim.port, reply_timeout=3.0) as ctl:
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(ctl.set_level_async(1, 1), timeout=0.05)
            sim.faults = tessaran.Faults()
            return await ctl.set_level_async(2, 2)

    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.3)) as sim:
        out = asyncio.run(main(sim))
        assert out.accepted and sim.levels[:2] == [1, 2]


def test_disconnect_cancels_commands_in_flight():
    async def main(port):
        ctl = tessaran.Controller("127.0.0.1", port, reply_timeout=3.0)
        await ctl.connect_async()
        pending = [asyncio.create_task(ctl.set_level_async(1, n)) for n in range(3)]
        await asyncio.sleep(0.05)
        await ctl.disconnect_async()
        return await asyncio.gather(*pending)

    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=1.0)) as sim:
        outs = asyncio.run(main(sim.port))
    assert [o.error for o in outs] == [tessaran.Error.CANCELLED] * 3


def test_tasks_keep_their_controller_until_they_end():
    async def main(port):
        ctl = tessaran.Controller("127.0.0.1", port, reply_timeout=3.0)
        await ctl.connect_async()
        pending = [asyncio.create_task(ctl.set_level_async(1, n)) for n in range(3)]
        await asyncio.sleep(0.05)
        del ctl  # the tasks still hold it
        return await asyncio.wait_for(asyncio.gather(*pending), timeout=10)

    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.2)) as sim:
        outs = asyncio.run(main(sim.port))
        assert [o.accepted for o in outs] == [True] * 3 and sim.levels[0] == 2


def test_usage_error_is_raised_by_await(simulator):
    async def main():
        async with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
            with pytest.raises(ValueError):
                await ctl.set_level_async(9, 1)
            return await ctl.set_level_async(1, 1)

    assert asyncio.run(main()).accepted


def test_async_forms_are_coroutines_that_start_when_run(simulator):
    ctl = tessaran.Controller("127.0.0.1", simulator.port)
    coroutine = ctl.set_level_async(1, 7)
    assert inspect.iscoroutine(coroutine)
    coroutine.close()  # never run: nothing sent
    assert simulator.counters.commands_received == 0

    async def main():
        task = asyncio.create_task(ctl.set_level_async(1, 8))
        return await task

    assert asyncio.run(main()).accepted and simulator.levels[0] == 8


def test_a_closed_loop_does_not_break_later_calls():
    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.3)) as sim:
        ctl = tessaran.Controller("127.0.0.1", sim.port)

        async def start_and_leave():
            await ctl.connect_async()
            asyncio.create_task(ctl.set_level_async(1, 1))  # its loop closes before the reply
            while sim.counters.commands_received < 1:
                await asyncio.sleep(0.01)

        asyncio.run(start_and_leave())
        assert eventually(lambda: sim.counters.replies_sent >= 1)
        sim.faults = tessaran.Faults()
        assert ctl.set_level(2, 2).accepted


def test_async_with_on_a_refused_connect_gives_the_outcome(refused_port):
    async def main():
        async with tessaran.Controller("127.0.0.1", refused_port, reconnect=False):
            raise AssertionError("the block runs only when connected")

    with pytest.raises(tessaran.ConnectError) as raised:
        asyncio.run(main())
    assert isinstance(raised.value, ConnectionError)
    assert raised.value.outcome.error == tessaran.Error.CONNECTION_REFUSED


def test_cancelling_a_task_withdraws_its_command_while_unwritten():
    async def main(sim):
        async with tessaran.Controller("127.0.0.1", sim.port, reply_timeout=3.0) as ctl:
            first = asyncio.create_task(ctl.set_level_async(1, 10))
            queued = asyncio.create_task(ctl.set_level_async(2, 20))
            while sim.counters.commands_received < 1:
                await asyncio.sleep(0.01)
            queued.cancel()  # still behind the first one: never written
            with pytest.raises(asyncio.CancelledError):
                await queued
            out = await first
            return out, await ctl.set_level_async(3, 30)

    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.3)) as sim:
        first, after = asyncio.run(main(sim))
        assert first.accepted and after.accepted
        assert sim.counters.commands_received == 2 and sim.levels[:3] == [10, 0, 30]


def test_cancelling_a_written_command_leaves_it_to_end_in_the_library():
    async def main(sim):
        async with tessaran.Controller("127.0.0.1", sim.port, reply_timeout=3.0) as ctl:
            task = asyncio.create_task(ctl.set_level_async(1, 10))
            while sim.counters.commands_received < 1:
                await asyncio.sleep(0.01)
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            return await ctl.set_level_async(2, 20)  # behind the written one, then its own

    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=0.3)) as sim:
        after = asyncio.run(main(sim))
        assert after.accepted and after.reply.startswith("@01O")
        # The counter may follow the reply's write by a moment.
        assert sim.wait_for_replies(2, timeout=5) and sim.levels[:2] == [10, 20]


def test_per_call_timeout_in_the_asyncio_form():
    async def main(port):
        async with tessaran.Controller("127.0.0.1", port, reply_timeout=3.0,
                                       writes_per_command=1) as ctl:
            return await ctl.set_level_async(1, 1, timeout=0.1)

    with tessaran.Simulator(faults=tessaran.Faults(drop_every=1)) as sim:
        out = asyncio.run(main(sim.port))
    assert out.error == tessaran.Error.TIMEOUT and out.elapsed < 2.0
