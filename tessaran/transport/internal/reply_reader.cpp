#include "tessaran/transport/internal/reply_reader.h"

#include <array>
#include <span>
#include <system_error>

#include "tessaran/transport/internal/text_codec.h"
#include "tessaran/transport/internal/transport_texts.h"
#include "tessaran/transport/output.h"

namespace Tessaran::transport {
namespace {

constexpr std::size_t kReadChunk = 256;

ReplyRead Failure(std::string boxText = {}, const char* caption = nullptr) {
  return {ClsData::Timeout, "", std::move(boxText), caption};
}

// The failure a read that gave no data stands for.
ReplyRead Ended(const StreamRead& r) {
  switch (r.status) {
    case StreamRead::PeerClosed:
      return Failure(texts::kPeerClosed, texts::kPeerClosedCaption);
    case StreamRead::Failed:
      WriteDebug("receive: " + std::system_category().message(r.error) + "\n");
      return Failure(std::system_category().message(r.error), texts::kReadFailedCaption);
    case StreamRead::Closed:
      return Failure(texts::kClosed, texts::kReceiveCaption);
    case StreamRead::Data:
    case StreamRead::NotConnected:
    case StreamRead::Aborted:
      break;
  }
  return Failure();
}

void TellSkipped(std::size_t& skipped) {
  if (skipped == 0) return;
  WriteDebug("receive: dropped " + std::to_string(skipped) + " bytes of an over-long line\n");
  skipped = 0;
}

// A receive that ends holding bytes but no line end would otherwise look like silence.
void TellUnended(const std::string& bytes) {
  if (bytes.empty()) return;
  WriteDebug("receive: " + std::to_string(bytes.size()) + " bytes without line end\n");
}

}  // namespace

ReplyRead ReadReplyLine(LineStream& client, int abortFd, StaleInput& stale) {
  std::array<char, kReadChunk> buffer{};
  std::string bytes;  // what this read keeps: its reply, or what it reports dropping
  std::size_t skipped = 0;
  for (;;) {
    const StreamRead r = client.Read(buffer, abortFd);
    if (r.status != StreamRead::Data) {
      TellSkipped(skipped);
      TellUnended(bytes);
      stale.EndRead();
      return Ended(r);
    }
    const std::string_view got(buffer.data(), r.size);
    const StaleInput::Fed fed = stale.Feed(got);
    skipped += fed.dropped;
    if (!stale.Skipping()) TellSkipped(skipped);
    bytes.append(got.substr(fed.dropped));
    // Decoded whole, so that a character split across reads comes out whole.
    if (fed.ended) return {ClsData::NoError, DecodeUtf8Lossy(bytes), {}, nullptr};
    if (fed.overlong) {
      stale.SkipLine();
      WriteDebug("receive: more than " + std::to_string(kMaxReplyBytes) +
                 " bytes without CR LF; the rest of the line is dropped\n");
      return Failure();
    }
  }
}

}  // namespace Tessaran::transport
