/*
 * Formats the exchange of one step as a single line without its line end, either for people or as
 * a JSON object. Both forms start from the same step, target and exchange, and both pick the first
 * value present: status, then over-current, then a plain number. In the JSON form, text that comes
 * from outside passes through JsonString, which keeps the output on one line and in valid UTF-8.
 */
#include "report.h"

#include <cstdio>

namespace Tessaran::Cli {
namespace {

// Brings its own leading space, so that HumanLine can append it as it is: " all", " 3", or nothing
// for a command without a channel.
std::string ChannelText(const Step& step) {
  if (step.channel == kAllChannels) return " all";
  std::string text;
  if (step.channel > 0) text.append(" ").append(std::to_string(step.channel));
  return text;
}

const char* OverCurrentName(OverCurrent oc) {
  switch (oc) {
    case OverCurrent::Normal:
      return "normal";
    case OverCurrent::Abnormal:
      return "over-current";
    default:
      return "unknown";
  }
}

std::string HumanValues(const Values& v) {
  if (v.status) {
    return "level " + std::to_string(v.status->level) + ", " + LightModeName(v.status->lightMode) +
           ", " + (v.status->on ? "on" : "off");
  }
  if (v.overCurrent) return OverCurrentName(*v.overCurrent);
  if (v.number) return std::to_string(*v.number);
  return "";
}

// Tests in the same order as HumanValues; keep the two in step. Without a value it gives null, so
// the key still has something to hold.
std::string JsonValues(const Values& v) {
  if (v.status) {
    return "{\"level\":" + std::to_string(v.status->level) +
           ",\"light_mode\":" + JsonString(LightModeName(v.status->lightMode)) +
           ",\"on\":" + (v.status->on ? "true" : "false") + "}";
  }
  if (v.overCurrent) {
    return std::string("{\"over_current\":") + JsonString(OverCurrentName(*v.overCurrent)) + "}";
  }
  if (v.number) return "{\"value\":" + std::to_string(*v.number) + "}";
  return "null";
}

// The length of the UTF-8 sequence at `pos`, or 0 when the bytes there are none.
std::size_t Utf8Length(const std::string& text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // Leads from 0x80 to 0xC1 get 0, being continuation bytes or overlong forms. Leads above 0xF4
  // pass as 3 here and are turned away by the last test of the condition below.
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0                 ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  // Has to come before the second byte is read: a text that ends in the middle of a sequence stops
  // here.
  if (length == 0 || pos + length > text.size()) return 0;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  // Overlong forms, surrogates and code points above U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F) || lead > 0xF4) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Each byte after the lead must have the bit pattern 10xxxxxx.
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string OrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

void AppendEscaped(std::string& out, char32_t c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
  out += buffer;
}

}  // namespace

std::string LightModeName(int mode) {
  static const char* const kNames[] = {"continuous", "40us", "80us", "120us", "200us", "600us",
                                       "1ms",        "4ms",  "10ms", "20ms",  "40ms"};
  // The mode is the index into the table, so the names have to stay in the order of the ClsData
  // values. A mode outside the range is shown as its number.
  return mode >= 0 && mode <= ClsData::_40ms ? kNames[mode] : std::to_string(mode);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, pos);
      if (length > 0) {
        out.append(text, pos, length);
      } else {
        // U+FFFD, the replacement character, stands in for a byte that starts no valid sequence.
        out += "\xEF\xBF\xBD";
      }
      // A bad byte moves on by one, which keeps the loop going and tries the next byte afresh: a
      // text ending in E2 82 yields two replacement characters.
      pos += std::max<std::size_t>(length, 1);
      continue;
    }
    ++pos;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string HumanLine(const Step& step, const Target& target, const Exchange& ex) {
  std::string line = target.Who() + ChannelText(step) + " " + step.words + ": ";
  // A failure text takes the place of the decision, comment and values.
  if (!ex.failure.empty()) return line + ex.failure;
  line += ex.outcome.decision + " " + ex.outcome.comment;
  if (const std::string values = HumanValues(ex.values); !values.empty()) {
    line += " (" + values + ")";
  }
  return line;
}

// The keys are a promise to scripts: documented, never renamed, always all present.
std::string JsonLine(const Step& step, const Target& target, const Exchange& ex) {
  const Outcome& o = ex.outcome;
  // A number for one channel, the quoted word for all of them, null for a command that has none.
  const std::string channel = step.channel == kAllChannels ? "\"all\""
                              : step.channel > 0           ? std::to_string(step.channel)
                                                           : "null";
  const std::string error = o.error ? "{\"code\":" + std::to_string(o.error.value()) +
                                          ",\"message\":" + JsonString(o.error.message()) + "}"
                                    : "null";
  char elapsed[32];
  // The count is divided by 1000 and written with three decimals, so 1234 gives 1.234.
  std::snprintf(elapsed, sizeof elapsed, "%.3f", static_cast<double>(o.elapsed.count()) / 1000.0);
  // OrNull is for the texts where empty means absent, the controller name and the failure; the
  // others stay strings even when empty.
  return "{\"controller\":" + OrNull(target.name) + ",\"link\":" + JsonString(target.link) +
         ",\"channel\":" + channel + ",\"command\":" + JsonString(step.words) +
         ",\"line\":" + (step.line > 0 ? std::to_string(step.line) : "null") +
         ",\"frame\":" + JsonString(o.frame) + ",\"reply\":" + JsonString(o.reply) +
         ",\"accepted\":" + (o.accepted ? "true" : "false") + ",\"error\":" + error +
         ",\"failure\":" + OrNull(ex.failure) + ",\"comment\":" + JsonString(o.comment) +
         ",\"decision\":" + JsonString(o.decision) + ",\"writes\":" + std::to_string(o.writes) +
         ",\"elapsed_ms\":" + elapsed + ",\"values\":" + JsonValues(ex.values) + "}";
}

}  // namespace Tessaran::Cli
