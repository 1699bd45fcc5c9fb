#pragma once

// The reply checks of the reply core as ClsData's decoders make them, from plain values: the
// result code, the Korean comment and decision, and whether the controller accepted. ClsData's
// decoders are these, and so is the host API's check of a reply, so the two cannot differ.

#include <cstdint>
#include <string>

#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/reply_core.h"

namespace Tessaran::reply {

// The command a reply answers, as the checks read it.
struct Sent {
  int32_t series = ClsData::PowerSeriesPD3;
  int32_t mode = ClsData::ModeDimmer;
  int32_t channel = ClsData::Ch1;  // all channels refuse some replies before they are read
  bool eia485 = false;             // replies carry the two-character pair
};

// What a record's checks read of a reply to a command of `mode` sent over `protocol`.
Sent SentBy(const ClsData& record, int32_t mode, ClsData::ProtcolType protocol);

// What a check made of a line: the code (NoError when the line was taken, a refusal included)
// and whether the controller accepted the command, which the decision "○" says in Korean.
struct Taken {
  ErrorCode code = ClsData::NoError;
  bool accepted = false;
};

// Checks a reply to `sent`; `rcvcmd` is handed back as the decoders hand it back.
Taken CheckReply(const Sent& sent, std::string& rcvcmd, std::string& comment,
                 std::string& decision);
Taken CheckPd3Reply(const Sent& sent, std::string& rcvcmd, std::string& comment,
                    std::string& decision);
Taken CheckPfbrReply(const Sent& sent, std::string& rcvcmd, std::string& comment,
                     std::string& decision);

// Reads the answer to the PFBR query `query` (null: the command sent was none) into `rcvcmd`:
// its data, its refusal text or why it is neither. `unit` sizes the data; `recordEia485` the
// lengths, `eia485` whether the pair is cut from the data (where the query does not judge it by
// the record).
ErrorCode ReadQueryReply(std::string& rcvcmd, const QueryRule* query, int32_t unit,
                         bool recordEia485, bool eia485);

// Checks the reply to the network setting `setting` (a CommunicationSettingType).
Taken CheckNetworkReply(int32_t setting, std::string& rcvcmd, std::string& comment);

}  // namespace Tessaran::reply
