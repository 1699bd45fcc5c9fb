#pragma once

// Expected values worked out apart from the code under test.

#include <string>
#include <string_view>

namespace tessaran_test {

// Low byte of the byte sum as two upper-case hex digits.
std::string Sum(std::string_view s);

// `body` as it goes on the wire: its sum, then the line end.
std::string Line(std::string_view body);

}  // namespace tessaran_test
