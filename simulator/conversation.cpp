/*
 * Cuts a connection's bytes into lines at CR LF, joins the four lines of a network command into
 * one text and has a controller answer the results in order. Bytes collect in line_ until EndLine
 * hands them to Take, which passes the line on or keeps it in held_. That state outlives a call,
 * so input may arrive split at any byte. Receive and Flush share lines_ as scratch space and clear
 * it first.
 */
#include "simulator/conversation.h"

namespace Tessaran::Simulator {
namespace {

constexpr int kGroupParts = 4;

// "@" + channel field + "E01" + a 15-character address, no checksum.
bool MayOpenGroup(const LineReader::Line& line) {
  return !line.overlong && line.text.size() == 21 && line.text[0] == '@' &&
         line.text.compare(3, 3, "E01") == 0;
}

}  // namespace

void LineReader::Feed(std::string_view bytes, std::vector<Line>& out) {
  for (const char c : bytes) {
    // A CR is kept back until the next byte shows whether it ends the line, even if that byte
    // comes in a later call.
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') {
        EndLine(out);
        continue;
      }
      if (line_.size() < kMaxLine) {
        line_.push_back('\r');
      } else {
        overlong_ = true;
      }
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else if (line_.size() < kMaxLine) {
      line_.push_back(c);
    } else {
      overlong_ = true;
    }
  }
}

void LineReader::Flush(std::vector<Line>& out) {
  if (heldParts_ == 0) return;
  out.push_back({std::move(held_), false});
  held_.clear();
  heldParts_ = 0;
}

void LineReader::EndLine(std::vector<Line>& out) {
  Line line{std::move(line_), overlong_};
  line_.clear();
  overlong_ = false;
  if (line.text.empty() && !line.overlong) return;
  Take(std::move(line), out);
}

void LineReader::Take(Line line, std::vector<Line>& out) {
  if (heldParts_ > 0) {
    // "E02" is required of the second line alone; the third and fourth must just not be overlong
    // or begin with '@'.
    const bool continues = !line.overlong && !line.text.starts_with('@') &&
                           (heldParts_ > 1 || line.text.starts_with("E02"));
    if (continues) {
      held_.append("\r\n").append(line.text);
      if (++heldParts_ == kGroupParts) Flush(out);
      return;
    }
    // The held line goes out first to keep the order; the new one may then open a group itself.
    Flush(out);
  }
  if (MayOpenGroup(line)) {
    held_ = std::move(line.text);
    heldParts_ = 1;
    return;
  }
  out.push_back(std::move(line));
}

Exchange Answer(Controller& controller, LineReader::Line line) {
  std::string reply = line.overlong ? controller.HandleOverlong() : controller.Handle(line.text);
  return {std::move(line.text), line.overlong, std::move(reply)};
}

std::vector<Exchange> Conversation::Receive(Controller& controller, std::string_view bytes) {
  lines_.clear();
  reader_.Feed(bytes, lines_);
  return AnswerAll(controller);
}

std::vector<Exchange> Conversation::Flush(Controller& controller) {
  lines_.clear();
  reader_.Flush(lines_);
  return AnswerAll(controller);
}

std::vector<Exchange> Conversation::AnswerAll(Controller& controller) {
  std::vector<Exchange> exchanges;
  exchanges.reserve(lines_.size());
  for (LineReader::Line& line : lines_) exchanges.push_back(Answer(controller, std::move(line)));
  return exchanges;
}

}  // namespace Tessaran::Simulator
