#pragma once

// Reads one reply line: from the stream until the decoded text holds CR LF, the read fails, the
// peer closes, the abort event is set, or more than kMaxReplyBytes arrive without CR LF (then
// the rest of that line is marked for dropping). Runs on whichever thread reads the stream at
// the time, under no lock; it writes debug lines and shows no box: the failure's box is
// returned for the caller to show, or not, as the receive's state allows.

#include <cstddef>
#include <string>

#include "tessaran/protocol/cls_data.h"
#include "tessaran/transport/internal/line_splitter.h"
#include "tessaran/transport/internal/line_stream.h"
#include "tessaran/transport/internal/stale_input.h"

namespace Tessaran::transport {

// Replies are a few dozen bytes; a peer that streams without CR LF must not grow memory.
inline constexpr std::size_t kMaxReplyBytes = LineSplitter::kMaxLine;

struct ReplyRead {
  ClsData::ErrorCode code = ClsData::Timeout;
  std::string text;     // everything read, decoded, for NoError; "" otherwise
  std::string boxText;  // the box the failure calls for, when boxCaption is set
  const char* boxCaption = nullptr;
};

ReplyRead ReadReplyLine(LineStream& client, int abortFd, StaleInput& stale);

}  // namespace Tessaran::transport
