"""One controller shared by eight Python threads: the GIL is released while each call waits,
and every outcome is the answer to its own command."""

import random
import threading

import tessaran

THREADS = 8
CALLS = 25


def test_eight_threads_on_one_controller(simulator):
    results = [[] for _ in range(THREADS)]
    start = threading.Barrier(THREADS)

    def worker(index, ctl):
        rng = random.Random(index)
        channel = index + 1
        start.wait()
        for _ in range(CALLS):
            level = rng.randrange(256)
            results[index].append((level, ctl.set_level(channel, level)))

    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        threads = [threading.Thread(target=worker, args=(i, ctl)) for i in range(THREADS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    for index, calls in enumerate(results):
        channel = index + 1
        assert len(calls) == CALLS
        for level, out in calls:
            assert out.accepted, out
            assert out.frame == tessaran.encode("level", level, channel=channel).frame
            assert out.reply.startswith(f"@{channel - 1:02d}O")
        assert simulator.channel(channel).level == calls[-1][0]
    assert simulator.counters.commands_received == THREADS * CALLS


def test_threads_and_asyncio_share_a_controller(simulator):
    import asyncio

    with tessaran.Controller("127.0.0.1", simulator.port) as ctl:
        async def many():
            return await asyncio.gather(*(ctl.set_level_async(1, n) for n in range(20)))

        loop_thread_outs = []
        runner = threading.Thread(target=lambda: loop_thread_outs.extend(asyncio.run(many())))
        runner.start()
        blocking = [ctl.set_level(2, n) for n in range(20)]
        runner.join()
    assert all(o.accepted for o in loop_thread_outs + blocking)
    assert simulator.levels[:2] == [19, 19]
