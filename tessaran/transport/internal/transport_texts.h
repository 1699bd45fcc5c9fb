/*
 * Supplies Korean message strings as inline constants, so all including files share one
 * definition. The captions are also quoted in the comment on SetMessageBoxHandler and must be kept
 * the same there.
 */
#pragma once

// The texts and captions of the transport's error boxes.

namespace Tessaran::transport::texts {

inline constexpr const char* kConnect =
    "컨트롤러와 통신 할 수 없습니다. 통신 설정과 컨트롤러의 상태를 확인하십시오.";
inline constexpr const char* kConnectCaption = "연결 오류";
inline constexpr const char* kSend = "보낼 수 없습니다. 통신 설정을 점검하십시오.";
inline constexpr const char* kSendCaption = "전송 오류";
inline constexpr const char* kReceive = "받을 수 없습니다. 통신 설정을 점검하십시오.";
inline constexpr const char* kReceiveCaption = "수신 오류";
inline constexpr const char* kPeerClosed = "서버가 세션을 끊었습니다. 다시 실행하십시오.";
inline constexpr const char* kPeerClosedCaption = "서버 연결 오류";
// This caption has no fixed text beside it, and kClosed has no caption of its own.
inline constexpr const char* kReadFailedCaption = "오류";
inline constexpr const char* kClosed = "시간 내에 받을 수 없습니다. 통신 설정을 확인하십시오.";

}  // namespace Tessaran::transport::texts
