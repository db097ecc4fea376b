// Zulp in the list of screen savers of a user's xscreensaver: its line in
// the `programs:` resource of ~/.xscreensaver, which xscreensaver and its
// settings dialog read. Nothing else in the file changes: the line goes in
// right after the resource's name, the file keeps its owner and mode, and it
// is replaced whole, never written through a symlink. Where there is no file
// (or no list in it), the list is xscreensaver's own installed one, read from
// its defaults, with Zulp in it.
#pragma once

#include <string>

namespace host {

struct ListOutcome {
  bool added = false;    // false: Zulp was listed already
  std::string message;   // what happened, or why nothing could be done
};

// False with the reason in `outcome.message` when the file could not be
// read or written, or is a symlink.
bool AddToXScreenSaverList(const std::string& file, const std::string& defaults, ListOutcome& outcome);

// ~/.xscreensaver (the home from $HOME or the password database), and
// where Debian's xscreensaver keeps its defaults.
[[nodiscard]] std::string UserXScreenSaverFile();
inline constexpr char kXScreenSaverDefaults[] = "/etc/X11/app-defaults/XScreenSaver";

// The line that lists Zulp, as xscreensaver writes its entries.
inline constexpr char kZulpEntry[] = "\t\t\t\t\"Zulp\"\t\tzulp --root\t\t\t\t    \\n\\";

}  // namespace host
