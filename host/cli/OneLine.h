// Text from outside (a file's name, an argument, a variable of the
// environment) as it goes into a line that zulp prints.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The text with what a terminal would act on written out as escapes: a
// newline, tab or carriage return as \n, \t, \r, any other control character
// (C0, DEL, C1) and any byte that is not part of valid UTF-8 as \xHH. So the
// line stays one line, and cannot move the cursor or change the colours.
[[nodiscard]] std::string OneLine(std::string_view text);

}  // namespace host
