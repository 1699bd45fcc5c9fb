"""Tessaran: drive LED lighting power-supply controllers over TCP or serial lines.

Controllers report the outcome of every command; the simulator runs a controller in this
process for tests; encode, analyze and check_reply work on frames without any connection.
"""

from ._core import *  # noqa: F401,F403
from ._core import Simulator, __version__  # noqa: F401


def simulated(*args, **kwargs):
    """Runs a Simulator until the generator is closed: a pytest fixture in three lines.

        @pytest.fixture
        def simulator():
            yield from tessaran.simulated(series="pd3")
    """
    with Simulator(*args, **kwargs) as simulator:
        yield simulator
