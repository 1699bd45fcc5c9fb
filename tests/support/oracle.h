#pragma once

// Expected values worked out apart from the code under test.

#include <optional>
#include <string>
#include <string_view>

namespace tessaran_test {

// Low byte of the byte sum as two upper-case hex digits.
std::string Sum(std::string_view s);

// `body` as it goes on the wire: its sum, then the line end.
std::string Line(std::string_view body);

// The PD3 dimmer command for channel index `channel` at `level` on the wire; with an EIA-485
// `id`, its bus form.
std::string DimmerLine(int channel, int level, std::optional<int> id = std::nullopt);

// A controller's acceptance of a command on channel index `channel`; with its `id` on a bus.
std::string OkLine(int channel, std::optional<int> id = std::nullopt);

}  // namespace tessaran_test
