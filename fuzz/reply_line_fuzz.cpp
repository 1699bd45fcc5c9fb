// The classic transport's reply-line reader on any byte stream, delivered in pieces of any
// size and ended in any way, read line after line as the receive does. Held against a model
// written here: each line is what the stream delivered during its read, less the rest of an
// over-long line before it, decoded; a read that finds no CR LF within the bound marks the
// rest of its line for dropping; nothing read is ever longer than the bound and one piece.

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "fuzz/cases.h"
#include "tessaran/transport/internal/reply_reader.h"
#include "tessaran/transport/internal/text_codec.h"

namespace {

using Tessaran::ClsData;
using namespace Tessaran::transport;
using namespace tessaran_fuzz;

// Hands out the bytes in pieces, then the chosen ending for every read after the last byte;
// records what each read of the reader delivered.
class PiecedStream final : public LineStream {
 public:
  PiecedStream(std::string bytes, const ReplyLineCase& c) : bytes_(std::move(bytes)), case_(c) {}

  bool Connected() const noexcept override { return true; }
  void SetReadTimeout(std::chrono::milliseconds) noexcept override {}
  void SetSendTimeout(std::chrono::milliseconds) noexcept override {}
  bool OpenStream() noexcept override { return true; }
  bool StreamOpen() const noexcept override { return true; }
  StreamRead Read(std::span<char> buffer, int) override {
    if (at_ == bytes_.size()) return Ending();
    const std::size_t n =
        std::min({buffer.size(), static_cast<std::size_t>(case_.piece), bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    delivered_.append(bytes_, at_, n);
    lastPiece_ = n;
    at_ += n;
    return {StreamRead::Data, n, 0};
  }
  std::string TakeWaiting() override { return {}; }
  void Write(std::string_view) override {}
  void Close() noexcept override {}

  bool Ended() const { return at_ == bytes_.size(); }
  // What the reads since the last call delivered, and the size of the last piece of them.
  std::string TakeDelivered() { return std::exchange(delivered_, {}); }
  std::size_t lastPiece() const { return lastPiece_; }

 private:
  StreamRead Ending() const {
    static constexpr StreamRead::Status kEndings[] = {StreamRead::PeerClosed, StreamRead::Failed,
                                                      StreamRead::Closed, StreamRead::Aborted};
    return {kEndings[case_.ending], 0, case_.ending == 1 ? 5 : 0};
  }

  std::string bytes_;
  ReplyLineCase case_;
  std::size_t at_ = 0;
  std::string delivered_;
  std::size_t lastPiece_ = 0;
};

// The model's view of one read: the delivered bytes less the rest of a line being dropped.
std::string Kept(const std::string& delivered, bool& skipping) {
  if (!skipping) return delivered;
  const std::size_t end = delivered.find("\r\n");
  if (end == std::string::npos) return {};
  skipping = false;
  return delivered.substr(end + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  ReplyLineCase c = ReplyLineCase::Read(in);
  const std::string bytes = in.Rest();
  // The reader decodes all it holds after each piece: tiny pieces of a long stream cost the
  // square of its length, so they are kept to short streams, where they find as much.
  constexpr std::size_t kLongStream = 512;
  if (bytes.size() > kLongStream) c.piece = std::max(c.piece, 32);
  PiecedStream stream(bytes, c);
  StaleInput stale;
  bool skipping = false;
  for (;;) {
    const bool wasSkipping = skipping;
    const ReplyRead r = ReadReplyLine(stream, -1, stale);
    const std::string delivered = stream.TakeDelivered();
    const std::string kept = Kept(delivered, skipping);
    if (kept.find("\r\n") != std::string::npos) {
      Require(r.code == ClsData::NoError, "a CR LF ends a line", kept);
      Require(r.text == DecodeUtf8Lossy(kept), "a line is what came, decoded", kept);
      // It stops at the piece that completes the CR LF.
      const std::string before =
          kept.substr(0, kept.size() - std::min(kept.size(), stream.lastPiece()));
      Require(wasSkipping || before.find("\r\n") == std::string::npos,
              "a line ends with the piece that completes its CR LF", kept);
      continue;
    }
    Require(r.code != ClsData::NoError && r.text.empty(), "no line without CR LF", kept);
    if (kept.size() > kMaxReplyBytes) {
      Require(kept.size() <= kMaxReplyBytes + stream.lastPiece(), "the bound cuts at once", kept);
      Require(stale.Skipping() && r.boxCaption == nullptr,
              "the rest of an over-long line is dropped, without a box", kept);
      skipping = true;
      continue;
    }
    Require(stream.Ended(), "a read ends early only at a line end or the bound", kept);
    Require((r.boxCaption != nullptr) == (c.ending != 3),
            "an ended stream calls for a box, an abort for none", delivered);
    return 0;
  }
}
