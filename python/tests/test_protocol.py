"""encode, analyze and check_reply, without any connection."""

import pytest

import tessaran
from conftest import checksum


def framed(body: str) -> str:
    return body + checksum(body) + "\r\n"


# (command, value, keyword arguments, frame body before its checksum, comment)
ENCODED = [
    ("level", 100, {}, "@00F100", "L1 조광 100"),
    ("level", 128, {"channel": 2}, "@01F128", "L2 조광 128"),
    ("light_mode", 5, {"channel": 4}, "@03S05", "L4 발광 모드 600μs"),
    ("light_mode", tessaran.LightMode.US_600, {"channel": 4}, "@03S05", "L4 발광 모드 600μs"),
    ("status", None, {"channel": 2}, "@01M", "L2 설정 상태 확인"),
    ("level", 100, {"series": "pfbr"}, "@00F0100", "L1 조광 0100"),
    ("ip_address", "192.168.000.002", {}, "@00E01192.168.000.002", "IP주소 설정 192.168.000.002"),
    ("receive_port", 40001, {}, "@00E0440001", "수신 포트 설정 40001"),
]


@pytest.mark.parametrize("command,value,kwargs,body,comment", ENCODED)
def test_encode_builds_frame_and_comment(command, value, kwargs, body, comment):
    encoded = tessaran.encode(command, value, **kwargs)
    assert (encoded.frame, encoded.comment) == (framed(body), comment)
    assert encoded.command == command


def test_encode_without_checksum_ends_at_the_body():
    assert tessaran.encode("level", 100, checksum=False).frame == "@00F100\r\n"


def test_network_frame_holds_four_lines():
    encoded = tessaran.encode("network", ("192.168.000.002", "255.255.255.000", 40001,
                                          "192.168.000.001"))
    body = "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\nE03192.168.000.001"
    assert encoded.frame == framed(body)


# Mistakes a caller can make, each stopped before any frame exists.
USAGE_ERRORS = [
    ("dim", 1, {}, ValueError, "unknown command 'dim'"),
    ("light_mode", 1, {"series": "pfbr"}, ValueError, "pfbr series has no command"),
    ("query_knob", None, {"series": "pd3"}, ValueError, "pd3 series has no command"),
    ("level", None, {}, TypeError, "needs a value"),
    ("status", 3, {}, TypeError, "takes no value"),
    ("level", "100", {}, TypeError, "level must be an int"),
    ("level", 10000, {}, ValueError, "level must be from 0 to 9999"),
    ("light_mode", 11, {}, ValueError, "light mode must be from 0 to 10"),
    ("power", 1, {}, TypeError, "True or False"),
    ("level", 1, {"channel": 9}, ValueError, "channel must be 1 to 8"),
    ("level", 1, {"channel": 0}, ValueError, "channel must be 1 to 8"),
    ("level", 1, {"channel": True}, ValueError, "channel must be 1 to 8"),
    ("level", 1, {"series": "pd4"}, ValueError, "series must be"),
    ("level", 1, {"eia485_id": 100}, ValueError, "eia485_id must be from 0 to 99"),
    ("level", 1, {"unit": 12}, ValueError, "unit must be 10 or 8"),
    ("receive_port", 0, {}, ValueError, "port must be from 1 to 65535"),
    ("network", ("1.2.3.4",), {}, TypeError, "network takes"),
    ("status", None, {"channel": "all"}, ValueError, "cannot address all channels"),
]


@pytest.mark.parametrize("command,value,kwargs,error,message", USAGE_ERRORS)
def test_encode_refuses_what_cannot_be_meant(command, value, kwargs, error, message):
    with pytest.raises(error, match=message):
        tessaran.encode(command, value, **kwargs)


# What encode builds, analyze reads back: (command, value, keyword arguments, mode, channel).
ROUND_TRIPS = [
    ("level", 255, {"channel": 8}, tessaran.Mode.DIMMER, 8),
    ("light_mode", 10, {"channel": 3}, tessaran.Mode.LIGHT, 3),
    ("power", True, {"channel": 1}, tessaran.Mode.POWER, 1),
    ("power", False, {"channel": "all"}, tessaran.Mode.POWER, "all"),
    ("status", None, {"channel": 5}, tessaran.Mode.SETTING_STATUS, 5),
    ("level", 1023, {"series": "pfbr"}, tessaran.Mode.DIMMER, 1),
    ("level", 7, {"channel": 2, "eia485_id": 42}, tessaran.Mode.DIMMER, 2),
]


@pytest.mark.parametrize("command,value,kwargs,mode,channel", ROUND_TRIPS)
def test_analyze_reads_back_what_encode_built(command, value, kwargs, mode, channel):
    encoded = tessaran.encode(command, value, **kwargs)
    link = {k: v for k, v in kwargs.items() if k != "channel"}
    analysis = tessaran.analyze(encoded.frame, **link)
    assert analysis.error == tessaran.ErrorCode.NO_ERROR
    assert (analysis.mode, analysis.channel) == (mode, channel)
    if command == "level":
        assert analysis.level == value
    if command == "light_mode":
        assert analysis.light_mode == value
    if command == "power":
        assert analysis.power is value


def test_analyze_reports_a_broken_checksum():
    analysis = tessaran.analyze("@00F10000\r\n")
    assert analysis.error == tessaran.ErrorCode.INVALID_RCV_CHECKSUM
    assert analysis.comment == "전송 체크섬 오류"


# (command, value, channel, reply, accepted, error, decision)
REPLIES = [
    ("level", 100, 1, framed("@00O"), True, tessaran.ErrorCode.NO_ERROR, "○"),
    ("light_mode", 5, 4, "@03OF2\r\n", True, tessaran.ErrorCode.NO_ERROR, "○"),
    ("level", 300, 1, framed("@00N03"), False, tessaran.ErrorCode.NO_ERROR, "×"),
    ("level", 100, 1, "@00OEE\r\n", False, tessaran.ErrorCode.INVALID_RCV_CHECKSUM, "×"),
    ("level", 100, 1, "@00O1\r\n", False, tessaran.ErrorCode.INVALID_RCV_LENGTH, "×"),
    ("receive_port", 40001, 1, framed("@00O"), True, tessaran.ErrorCode.NO_ERROR, "○"),
]


@pytest.mark.parametrize("command,value,channel,reply,accepted,error,decision", REPLIES)
def test_check_reply_against_its_command(command, value, channel, reply, accepted, error,
                                         decision):
    check = tessaran.check_reply(reply, tessaran.encode(command, value, channel=channel))
    assert (check.accepted, bool(check), check.error, check.decision) == (
        accepted, accepted, error, decision)
    assert check.reply == reply.rstrip("\r\n")


def test_refusal_comment_names_the_reason():
    check = tessaran.check_reply(framed("@00N03"), tessaran.encode("level", 300))
    assert check.comment == "NG 설정 범위를 벗어난 오류"


def test_pfbr_query_reply_carries_its_value():
    sent = tessaran.encode("query_version", series="pfbr")
    assert sent.frame == framed("@00V")
    check = tessaran.check_reply(framed("@00O100"), sent)
    assert check.accepted
    assert "100" in check.comment
