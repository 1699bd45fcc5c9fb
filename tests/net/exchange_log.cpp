/*
 * Turns the simulator's log lines into a list of exchanges, in the order the commands were logged.
 * Sink hands out the callback that feeds Take: a command line adds an exchange, and a reply line
 * completes the newest one of the same server and connection. Readers copy, consume or clear the
 * list under the mutex that Take also holds.
 */
#include "net/exchange_log.h"

#include <algorithm>
#include <charconv>

namespace tessaran_net {
namespace {

// The simulator escapes CR, LF and backslashes; commands and replies here are printable ASCII,
// so only the backslash needs undoing for a frame to compare equal.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the first of two backslashes and keeps the second, so four in a row become two; a
    // single one stays as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::function<void(std::string_view)> ExchangeLog::Sink(uint64_t server) {
  // Captures this, so the log has to outlive every use of the sink.
  return [this, server](std::string_view line) { Take(server, line); };
}

// Lines read "#7 < command", "#7 > reply" or "#7 <event>"; a reply follows its command.
void ExchangeLog::Take(uint64_t server, std::string_view line) {
  if (line.size() < 2 || line[0] != '#') return;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  uint64_t connection = 0;
  // For "#7 < command" this parses the "7" between the hash and the space; if there is no number,
  // connection stays 0.
  std::from_chars(line.data() + 1, line.data() + space, connection);
  const std::string_view rest = line.substr(space + 1);
  const std::lock_guard lock(mutex_);
  if (rest.starts_with("< ")) {
    exchanges_.push_back({server, connection, Unescape(rest.substr(2)), std::nullopt,
                          std::chrono::steady_clock::now()});
    return;
  }
  if (!rest.starts_with("> ")) return;
  // Searched from the back, so after a retry the reply goes to the latest write. The server is
  // compared too, because a restarted simulator may use the same connection numbers again.
  const auto it = std::find_if(exchanges_.rbegin(), exchanges_.rend(), [&](const Exchange& e) {
    return e.server == server && e.connection == connection;
  });
  if (it != exchanges_.rend()) it->reply = Unescape(rest.substr(2));
}

std::vector<Exchange> ExchangeLog::Exchanges() const {
  const std::lock_guard lock(mutex_);
  return {exchanges_.begin(), exchanges_.end()};
}

bool ExchangeLog::TakeAnswer(const std::string& frame, const std::string& reply) {
  const std::lock_guard lock(mutex_);
  const auto it = std::find_if(exchanges_.begin(), exchanges_.end(), [&](const Exchange& e) {
    return e.command == frame && e.reply == reply;
  });
  if (it == exchanges_.end()) return false;
  // Takes the oldest match and drops it with all before it: a match at index 2 of 5 leaves the
  // last two. Without a match nothing is erased.
  exchanges_.erase(exchanges_.begin(), it + 1);
  return true;
}

std::size_t ExchangeLog::Size() const {
  const std::lock_guard lock(mutex_);
  return exchanges_.size();
}

void ExchangeLog::Clear() {
  const std::lock_guard lock(mutex_);
  exchanges_.clear();
}

}  // namespace tessaran_net
