/*
 * Takes a path to an image and yields a ModuleImage whose six function pointers are set, or null
 * with a message. The file is first read as plain data and its ELF sections are searched for the
 * type note. Only a file with the expected type reaches dlopen, because loading a library already
 * runs its initializers. The handle belongs to the ModuleImage, so a failure after that point
 * closes it on the way out. DefaultModulePath supplies the path when the options name none.
 */
#include "ModuleImage.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace host {
namespace {

// Far beyond any saver image; a bound so that a device or a huge file is never read whole.
constexpr off_t kMaxImageBytes = off_t(64) << 20;

// Copies with memcpy, since an offset taken from the file need not be aligned for T.
template <typename T>
[[nodiscard]] bool ReadAt(const std::vector<char>& file, uint64_t offset, T& value) {
  // The first test keeps the subtraction from wrapping. With a 100-byte file and offset 90, 10
  // bytes remain, so a 64-byte header is refused.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return true;
}

// Walks the notes of one SHT_NOTE section for BEOS:TYPE.
bool FindTypeNote(const std::vector<char>& file, uint64_t offset, uint64_t size, std::string& type) {
  if (offset > file.size() || size > file.size() - offset) return false;
  const uint64_t end = offset + size;
  while (offset + sizeof(Elf64_Nhdr) <= end) {
    Elf64_Nhdr header;
    if (!ReadAt(file, offset, header)) return false;
    offset += sizeof header;
    // Name and description are each padded to a multiple of 4: a name of 10 bytes, its ending null
    // counted, takes up 12. Widening to 64 bits before adding 3 keeps a size near the 32-bit limit
    // from wrapping to 0.
    const uint64_t nameSize = (uint64_t(header.n_namesz) + 3) & ~uint64_t(3);
    const uint64_t descSize = (uint64_t(header.n_descsz) + 3) & ~uint64_t(3);
    if (nameSize > end - offset || descSize > end - offset - nameSize) return false;
    // The stored size counts the ending null, so strnlen cuts the name there; with the null kept,
    // the comparison would fail.
    const std::string name(file.data() + offset, strnlen(file.data() + offset, header.n_namesz));
    if (name == "BEOS:TYPE") {
      const char* description = file.data() + offset + nameSize;
      type.assign(description, strnlen(description, header.n_descsz));
      return true;
    }
    offset += nameSize + descSize;
  }
  return false;
}

}  // namespace

bool ReadFileType(const std::string& path, std::string& type, std::string& error) {
  // Non-blocking, so that a FIFO cannot hold the open; only a regular file of a sane size is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? "module '" + path + "' not found" : "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  // Asked of the open descriptor, not the path, so the file checked is the file read.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxImageBytes) {
    close(fd);
    error = "'" + path + "' is not a saver image (" +
            (S_ISDIR(status.st_mode)   ? std::string("it is a folder")
             : !S_ISREG(status.st_mode) ? std::string("not a regular file")
                                        : "larger than " + std::to_string(kMaxImageBytes >> 20) + " MiB") +
            ")";
    return false;
  }
  std::vector<char> file(size_t(status.st_size));
  size_t got = 0;
  // read may return fewer bytes than asked for. At end of file or on an error the loop stops, and
  // the buffer is cut to what arrived, so later bounds checks count real bytes only.
  while (got < file.size()) {
    const ssize_t count = read(fd, file.data() + got, file.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += size_t(count);
  }
  close(fd);
  file.resize(got);
  Elf64_Ehdr header;
  if (!ReadAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    error = "'" + path + "' is not a saver image (not a 64-bit ELF file)";
    return false;
  }
  for (uint16_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    // With a table at offset 1000 and entries of 64 bytes, entry 3 is read at 1192. An entry
    // outside the file ends the search.
    if (!ReadAt(file, header.e_shoff + uint64_t(i) * header.e_shentsize, section)) break;
    // A note section that is malformed or lacks the type does not end the search; the next section
    // is tried, and the first match wins.
    if (section.sh_type == SHT_NOTE && FindTypeNote(file, section.sh_offset, section.sh_size, type)) return true;
  }
  error = "'" + path + "' is not a saver image (it has no BEOS:TYPE file type)";
  return false;
}

std::unique_ptr<ModuleImage> ModuleImage::Open(const std::string& path, std::string& error) {
  std::string type;
  if (!ReadFileType(path, type, error)) return nullptr;
  if (type != kAddOnFileType) {
    error = "'" + path + "' is not a saver image (its file type is " + type + ")";
    return nullptr;
  }

  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<ModuleImage> image(new ModuleImage);
  image->fName = std::filesystem::path(path).filename().string();
  // dlopen looks a bare name up in the library path; a path is taken as it is.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first call
  // during a run. RTLD_LOCAL keeps the image's symbols from serving libraries loaded later.
  image->fHandle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (image->fHandle == nullptr) {
    const char* reason = dlerror();
    error = "cannot load module '" + path + "': " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  struct EntryPoint {
    const char* name;
    void** slot;
  };
  const EntryPoint entryPoints[] = {
      {"module_initialize", reinterpret_cast<void**>(&image->initialize)},
      {"module_cleanup", reinterpret_cast<void**>(&image->cleanup)},
      {"module_start_saving", reinterpret_cast<void**>(&image->startSaving)},
      {"module_stop_saving", reinterpret_cast<void**>(&image->stopSaving)},
      {"module_start_config", reinterpret_cast<void**>(&image->startConfig)},
      {"module_stop_config", reinterpret_cast<void**>(&image->stopConfig)},
  };
  // A missing name returns at once; destroying the half-filled image then closes the handle.
  for (const EntryPoint& entry : entryPoints) {
    *entry.slot = dlsym(image->fHandle, entry.name);
    if (*entry.slot == nullptr) {
      error = "module '" + path + "' lacks the entry point " + entry.name;
      return nullptr;
    }
  }
  return image;
}

// The entry points may be unmapped after this, so nothing may call them once the ModuleImage is
// gone. The handle is null when dlopen failed.
ModuleImage::~ModuleImage() {
  if (fHandle != nullptr) dlclose(fHandle);
}

std::string DefaultModulePath() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return "add-ons/Zulp";
  // The build tree keeps add-ons/ beside the program; an installed zulp finds it in its own library folder.
  const std::filesystem::path beside = program.parent_path() / "add-ons" / "Zulp";
  // An error while looking counts as absence, and the installed path is then returned without a
  // check; opening it reports a missing file.
  if (std::filesystem::exists(beside, failed)) return beside.string();
  return (program.parent_path() / ZULP_ADDONS_FROM_PROGRAM / "Zulp").lexically_normal().string();
}

}  // namespace host
