#include "XScreenSaverList.h"

#include "HomeFolder.h"
#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace host {
namespace {

// Far beyond any list of screen savers; a bound so that nothing huge is read whole.
constexpr off_t kMaxFileBytes = off_t(4) << 20;

// The file's bytes, read through a descriptor that follows a symlink only
// when told; none when it is not there (`missing`), or could not be read
// (`error`).
std::optional<std::string> ReadWhole(const std::string& path, bool followLink, struct stat& status, bool& missing,
                                     std::string& error) {
  missing = false;
  const int fd = open(path.c_str(), O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    error = errno == ELOOP ? "it is a symlink; refusing to change what it points to" : std::strerror(errno);
    return std::nullopt;
  }
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxFileBytes) {
    error = !S_ISREG(status.st_mode) ? "it is not a regular file" : "it is too large to be a settings file";
    close(fd);
    return std::nullopt;
  }
  // Read to the end, not to the size seen: xscreensaver may be writing the
  // file meanwhile. A read that fails gives no text at all, since a part of
  // the file written back would lose the rest.
  std::string bytes(size_t(status.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, size_t(kMaxFileBytes) + 1));
    const ssize_t count = read(fd, bytes.data() + got, bytes.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (count == 0) break;
    got += size_t(count);
    if (got > size_t(kMaxFileBytes)) {
      error = "it is too large to be a settings file";
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool Continues(const std::string& line) { return !line.empty() && line.back() == '\\'; }

// Where the resource begins: the line that starts with `name`, after blanks.
std::optional<size_t> FindResource(const std::vector<std::string>& lines, const std::string& name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t first = lines[i].find_first_not_of(" \t");
    if (first != std::string::npos && lines[i].compare(first, name.size(), name) == 0) return i;
  }
  return std::nullopt;
}

// Whether the resource from line `at` on lists a hack run as zulp.
bool ListsZulp(const std::vector<std::string>& lines, size_t at) {
  for (size_t i = at; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (size_t found = line.find("zulp"); found != std::string::npos; found = line.find("zulp", found + 1)) {
      const char before = found == 0 ? ' ' : line[found - 1];
      const char after = found + 4 < line.size() ? line[found + 4] : ' ';
      if ((before == ' ' || before == '\t' || before == '/') && (after == ' ' || after == '\t' || after == '\\')) {
        return true;
      }
    }
    if (!Continues(line)) break;
  }
  return false;
}

// The lines of xscreensaver's installed list, without the resource's name.
std::optional<std::vector<std::string>> DefaultEntries(const std::string& defaults, std::string& error) {
  struct stat status {};
  bool missing = false;
  // Debian's defaults are a symlink to the variant installed: followed.
  const std::optional<std::string> text = ReadWhole(defaults, true, status, missing, error);
  if (!text) {
    error = "cannot read xscreensaver's defaults '" + defaults + "': " +
            (missing ? std::string("is xscreensaver installed?") : error);
    return std::nullopt;
  }
  const std::vector<std::string> lines = Lines(*text);
  const std::optional<size_t> at = FindResource(lines, "*programs:");
  if (!at) {
    error = "xscreensaver's defaults '" + defaults + "' list no screen savers";
    return std::nullopt;
  }
  std::vector<std::string> entries;
  if (!Continues(lines[*at])) return entries;
  for (size_t i = *at + 1; i < lines.size(); ++i) {
    entries.push_back(lines[i]);
    if (!Continues(lines[i])) break;
  }
  return entries;
}

// A whole programs resource: its name, Zulp, then the installed list.
bool ProgramsResource(const std::string& defaults, std::string& resource, std::string& error) {
  const std::optional<std::vector<std::string>> entries = DefaultEntries(defaults, error);
  if (!entries) return false;
  resource = "programs:\t\t\t\t\t\t\t\t      \\\n" + std::string(kZulpEntry);
  if (entries->empty()) resource.resize(resource.size() - 1);  // Zulp is the whole list
  resource += "\n";
  for (const std::string& entry : *entries) resource += entry + "\n";
  return true;
}

}  // namespace

std::string UserXScreenSaverFile() {
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.xscreensaver";
}

bool AddToXScreenSaverList(const std::string& file, const std::string& defaults, ListOutcome& outcome) {
  if (file.empty()) {
    outcome.message = "there is no home folder for ~/.xscreensaver (set HOME)";
    return false;
  }
  struct stat status {};
  bool missing = false;
  std::string error;
  const std::optional<std::string> text = ReadWhole(file, false, status, missing, error);
  if (!text && !missing) {
    outcome.message = "cannot add Zulp to '" + file + "': " + error;
    return false;
  }
  std::string written;
  if (!text) {
    // xscreensaver would list its own installed savers: those, and Zulp.
    std::string resource;
    if (!ProgramsResource(defaults, resource, outcome.message)) return false;
    written = "# XScreenSaver Preferences File\n"
              "# The screen savers xscreensaver lists, as its defaults give them, and Zulp.\n\n" + resource;
  } else {
    std::vector<std::string> lines = Lines(*text);
    const std::optional<size_t> at = FindResource(lines, "programs:");
    if (at && ListsZulp(lines, *at)) {
      outcome.message = "Zulp is in the list of '" + file + "' already";
      return true;
    }
    if (!at) {
      // No list of its own: xscreensaver's, and Zulp, at the end.
      std::string resource;
      if (!ProgramsResource(defaults, resource, outcome.message)) return false;
      written = *text + (text->empty() || text->back() == '\n' ? "" : "\n") + resource;
    } else {
      std::string& line = lines[*at];
      const size_t value = line.find("programs:") + 9;
      const bool alone = line.find_first_not_of(" \t", value) == line.size() - 1 && Continues(line);
      if (alone) {
        // Zulp's line right after the name, as the first entry: no other line changes.
        lines.insert(lines.begin() + std::ptrdiff_t(*at) + 1, kZulpEntry);
      } else if (line.find_first_not_of(" \t", value) == std::string::npos) {
        // An empty list: Zulp is all of it.
        line = line.substr(0, value) + "\t\\";
        const std::string entry(kZulpEntry);
        lines.insert(lines.begin() + std::ptrdiff_t(*at) + 1, entry.substr(0, entry.size() - 1));
      } else {
        // The name and the first entry share a line: Zulp goes between them.
        const std::string rest = line.substr(value);
        line = line.substr(0, value) + "\t\\";
        lines.insert(lines.begin() + std::ptrdiff_t(*at) + 1, {kZulpEntry, "\t\t\t\t" + rest});
      }
      for (size_t i = 0; i < lines.size(); ++i) {
        written += lines[i];
        if (i + 1 < lines.size() || text->back() == '\n') written += "\n";
      }
    }
  }
  ReplacementFile replacement;
  std::string reason;
  const bool replaced =
      replacement.Open(file, ReplacementFile::Access::AsUmaskAllows, reason) &&
      (!text || replacement.TakeOwnerAndMode(status.st_uid, status.st_gid, status.st_mode, reason)) &&
      replacement.Write(written.data(), written.size(), reason) && replacement.Commit(reason);
  if (!replaced) {
    outcome.message = "cannot write '" + file + "': " + reason;
    return false;
  }
  outcome.added = true;
  outcome.message = "Added Zulp to the screen savers of '" + file + "'; choose it in xscreensaver-settings";
  return true;
}

}  // namespace host
