"""The asyncio form of a Controller call: a coroutine, so that asyncio.create_task takes it."""


async def run(controller, start, connect_first):
    # A controller not connected connects first; a failed connect is the command's outcome.
    if connect_first and not controller.connected:
        connected = await controller.connect_async()
        if not connected:
            return connected
    return await start()
