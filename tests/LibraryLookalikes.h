// Files named like the shared libraries a program of ours loads, put where
// no library of its own may be looked for: one the loader took would end the
// program before main (a real one would run in it).
#pragma once

#include <link.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

// Plants one such file in `folder` for each library this process has loaded
// (they are what zulp and the image load too) and returns their names.
inline std::set<std::string> PlantLibraryLookalikes(const std::filesystem::path& folder) {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::filesystem::path path = info->dlpi_name;
        const std::string name = path.filename().string();
        if (name.find(".so") != std::string::npos) static_cast<std::set<std::string>*>(found)->insert(name);
        return 0;
      },
      &names);
  for (const std::string& name : names) std::ofstream(folder / name) << "not a library\n";
  return names;
}
