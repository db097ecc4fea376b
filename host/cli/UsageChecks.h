// The checks of a command line beyond its words, made before anything is
// done: which modes go together, what a back end takes, and the places the
// run's pictures go, tried now so that no run ends with its picture lost.
#pragma once

#include "Failure.h"
#include "Options.h"

#include <optional>
#include <string>

namespace host {

// None when the options may run on the back end; else why not, as bad usage.
[[nodiscard]] std::optional<Failure> CheckUsage(const Options& options, Backend backend);

// The picture a run with no display writes: --out, else zulp.png (or
// zulp-panel.png for the panel), none when it records frames instead.
[[nodiscard]] std::string HeadlessOutPath(const Options& options);

// Whether a picture can be written at the path: its folder is there, it is
// no folder, device, FIFO or socket, and a file can be made beside it.
// False with the reason (a whole line, naming the path).
bool CheckWritablePlace(const std::string& file, std::string& error);

}  // namespace host
