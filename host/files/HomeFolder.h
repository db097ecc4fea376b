// The user's home folder: $HOME when it is an absolute path, else the
// password database's; empty when there is neither.
#pragma once

#include <string>

namespace host {

[[nodiscard]] std::string HomeFolder();

}  // namespace host
