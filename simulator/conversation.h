#pragma once

// Turns the byte stream of one connection into the controller's commands and their replies.
//
// A command ends at CR LF; nothing else ends a line, so a lone CR or LF stays in the line (and
// makes it a refusal). Bytes that never see a CR LF wait in a buffer of at most kMaxLine
// bytes (and go unanswered if the connection ends first); a longer line is cut off there, the
// rest is skipped up to the next CR LF, and the whole line gets one refusal. Empty lines are
// skipped.
//
// The four-line network command has a first line "@00E01" + address that, without a checksum,
// looks exactly like a lone "E01" command without one. Such a line is held back: if the next
// line begins with "E02" it opens the four-line form, otherwise the held line is answered alone
// before the next one. The caller ends the wait with Flush when no further line came in time
// (the server waits kGroupWait); a started four-line command that is cut short is refused.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/controller.h"

namespace Tessaran::Simulator {

inline constexpr std::size_t kMaxLine = 256;
inline constexpr std::chrono::milliseconds kGroupWait{200};

// One command as taken from the stream and what the controller answered.
struct Exchange {
  std::string command;    // without the final CR LF; cut at kMaxLine when overlong
  bool overlong = false;  // the line was longer than kMaxLine
  std::string reply;      // with CR LF; empty when the controller stays silent
};

// Splits bytes into lines at CR LF with a bounded buffer, and joins the four-line network
// command into one text. Knows nothing about the controller.
class LineReader {
 public:
  struct Line {
    std::string text;
    bool overlong = false;
  };

  // Appends each finished line (or joined four-line command) to `out`.
  void Feed(std::string_view bytes, std::vector<Line>& out);
  // Releases a held command as it stands.
  void Flush(std::vector<Line>& out);
  // A command is held back waiting for the lines that may complete it.
  bool Holding() const { return heldParts_ > 0; }
  // Bytes of the line not yet ended by CR LF.
  std::size_t Pending() const { return line_.size(); }

 private:
  void EndLine(std::vector<Line>& out);
  void Take(Line line, std::vector<Line>& out);

  std::string line_;
  bool overlong_ = false;
  bool pendingCr_ = false;
  std::string held_;
  int heldParts_ = 0;
};

// Has the controller answer one line from a LineReader.
Exchange Answer(Controller& controller, LineReader::Line line);

// A connection's reader bound to a controller: bytes in, exchanges out.
class Conversation {
 public:
  std::vector<Exchange> Receive(Controller& controller, std::string_view bytes);
  std::vector<Exchange> Flush(Controller& controller);
  bool Holding() const { return reader_.Holding(); }

 private:
  std::vector<Exchange> AnswerAll(Controller& controller);

  LineReader reader_;
  std::vector<LineReader::Line> lines_;
};

}  // namespace Tessaran::Simulator
