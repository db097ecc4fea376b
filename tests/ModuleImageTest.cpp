// Finding the saver file type in an image, and loading an image: the type is
// read from ELF notes that a damaged or hostile file may lay out as it likes,
// so every size in it is checked against the file before it is followed.
#include "ModuleImage.h"

#include "PlantedFolder.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// One note as ELF lays it out: its sizes and type, then the name and the
// description, each padded with `pad` to four bytes. The sizes are given
// apart from the bytes, so that a note can lie about them.
std::string Note(const std::string& name, uint32_t nameSize, const std::string& description,
                 uint32_t descriptionSize, char pad = '\0') {
  const Elf64_Nhdr header{nameSize, descriptionSize, 1};
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  for (const std::string* field : {&name, &description}) {
    bytes += *field;
    bytes.append((4 - field->size() % 4) % 4, pad);
  }
  return bytes;
}

std::string TypeNote(const std::string& type) {
  return Note("BEOS:TYPE\0"s, 10, type + '\0', uint32_t(type.size() + 1));
}

struct Section {
  uint32_t type;
  std::string bytes;
  std::optional<uint64_t> claimedSize = std::nullopt;  // what its header says, when that is not its size
};

struct Layout {
  unsigned char elfClass = ELFCLASS64;
  uint16_t headerStride = sizeof(Elf64_Shdr);  // e_shentsize, which may exceed the struct
  std::optional<uint64_t> tableOffset = std::nullopt;  // e_shoff, when it is not where the table is
};

// An ELF file of the header, the sections' bytes and the section table, in
// that order; section 0 is the null one, as in every real file.
std::string ElfFile(const std::vector<Section>& sections, const Layout& layout = {}) {
  std::string body;
  std::vector<Elf64_Shdr> headers(1);
  for (const Section& section : sections) {
    Elf64_Shdr header{};
    header.sh_type = section.type;
    header.sh_offset = sizeof(Elf64_Ehdr) + body.size();
    header.sh_size = section.claimedSize.value_or(section.bytes.size());
    headers.push_back(header);
    body += section.bytes;
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  Elf64_Ehdr file{};
  std::memcpy(file.e_ident, ELFMAG, SELFMAG);
  file.e_ident[EI_CLASS] = layout.elfClass;
  file.e_ident[EI_DATA] = ELFDATA2LSB;
  file.e_ident[EI_VERSION] = EV_CURRENT;
  file.e_type = ET_DYN;
  file.e_machine = EM_X86_64;
  file.e_version = EV_CURRENT;
  file.e_ehsize = sizeof(Elf64_Ehdr);
  file.e_shoff = layout.tableOffset.value_or(sizeof(Elf64_Ehdr) + body.size());
  file.e_shentsize = layout.headerStride;
  file.e_shnum = uint16_t(headers.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes += body;
  for (const Elf64_Shdr& header : headers) {
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(layout.headerStride - sizeof header, '\0');
  }
  return bytes;
}

class ModuleImageTest : public planted::PlantedFolder {
 protected:
  // The built image, with `type` in place of its file type (of the same length).
  fs::path ImageOfType(const std::string& name, const std::string& type) const {
    std::string bytes = planted::Contents(ZULP_IMAGE);
    const std::string own = host::kAddOnFileType;
    EXPECT_EQ(type.size(), own.size());
    for (size_t at = bytes.find(own); at != std::string::npos; at = bytes.find(own, at + type.size())) {
      bytes.replace(at, own.size(), type);
    }
    const fs::path path = Folder() / name;
    planted::Put(path, bytes);
    return path;
  }
};

TEST_F(ModuleImageTest, TheFileTypeIsFoundWhereverTheNotesPutItAndNowhereElse) {
  const std::string other = Note("GO\0"s, 3, "abcde", 5);  // padded to 4 and 8: the next note follows the padding
  struct Case {
    const char* what;
    std::string file;
    const char* type;  // null: none is found
  };
  const Case cases[] = {
      {"the only note", ElfFile({{SHT_NOTE, TypeNote("text/x-one")}}), "text/x-one"},
      {"after a note of odd sizes", ElfFile({{SHT_NOTE, other + TypeNote("text/x-two")}}), "text/x-two"},
      {"in a later note section", ElfFile({{SHT_NOTE, other}, {SHT_NOTE, TypeNote("text/x-three")}}), "text/x-three"},
      {"with section headers wider than the format's own",
       ElfFile({{SHT_PROGBITS, "data"}, {SHT_NOTE, TypeNote("text/x-four")}}, {.headerStride = 80}), "text/x-four"},
      // The sizes bound the strings, not their NULs: what the padding holds is no part of them.
      {"with a name that lacks its NUL", ElfFile({{SHT_NOTE, Note("BEOS:TYPE", 9, "text/x-five\0"s, 12, 'x')}}),
       "text/x-five"},
      {"with a type that lacks its NUL", ElfFile({{SHT_NOTE, Note("BEOS:TYPE\0"s, 10, "text/x-six", 10, 'Z')}}),
       "text/x-six"},
      {"a note of another name that begins so", ElfFile({{SHT_NOTE, Note("BEOS:TYPES\0"s, 11, "text/x\0"s, 7)}}),
       nullptr},
      {"a note in a section that holds no notes", ElfFile({{SHT_PROGBITS, TypeNote("text/x-seven")}}), nullptr},
      {"a note that runs past its section", ElfFile({{SHT_NOTE, TypeNote("text/x-eight"), 20}}), nullptr},
      {"a section that runs past the file", ElfFile({{SHT_NOTE, TypeNote("text/x-nine"), 4096}}), nullptr},
      {"a section table past the file",
       ElfFile({{SHT_NOTE, TypeNote("text/x-ten")}}, {.tableOffset = uint64_t(1) << 40}), nullptr},
  };
  for (const Case& c : cases) {
    const fs::path path = Folder() / "image";
    planted::Put(path, c.file);
    std::string type, error;
    const bool found = host::ReadFileType(path.string(), type, error);
    EXPECT_EQ(found, c.type != nullptr) << c.what << ": " << error;
    if (c.type != nullptr) {
      EXPECT_EQ(type, c.type) << c.what;
    } else {
      EXPECT_EQ(error, "'" + path.string() + "' is not a saver image (it has no BEOS:TYPE file type)") << c.what;
    }
  }
}

TEST_F(ModuleImageTest, AFileThatIsNoSixtyFourBitElfFileOrTooLargeIsSaidToBeSo) {
  struct Case {
    const char* what;
    std::string file;
    const char* says;
  };
  const Case cases[] = {
      {"an empty file", "", "not a 64-bit ELF file"},
      {"text", "#!/bin/sh\nexit 0\n", "not a 64-bit ELF file"},
      {"a 32-bit ELF file", ElfFile({{SHT_NOTE, TypeNote(host::kAddOnFileType)}}, {.elfClass = ELFCLASS32}),
       "not a 64-bit ELF file"},
      {"an ELF header a byte short", ElfFile({}).substr(0, sizeof(Elf64_Ehdr) - 1), "not a 64-bit ELF file"},
  };
  const fs::path path = Folder() / "image";
  for (const Case& c : cases) {
    planted::Put(path, c.file);
    std::string type, error;
    EXPECT_FALSE(host::ReadFileType(path.string(), type, error)) << c.what;
    EXPECT_EQ(error, "'" + path.string() + "' is not a saver image (" + c.says + ")") << c.what;
  }

  // Past the bound nothing is read: a sparse file costs no time to make.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t(64) << 20) + 1), 0);
  close(fd);
  std::string type, error;
  EXPECT_FALSE(host::ReadFileType(path.string(), type, error));
  EXPECT_EQ(error, "'" + path.string() + "' is not a saver image (larger than 64 MiB)");
}

TEST_F(ModuleImageTest, AnImageOfAnotherFileTypeIsNotLoaded) {
  const fs::path path = ImageOfType("Other", "application/x-vnd.Be-PEEXECUTABLE");
  std::string error;
  EXPECT_EQ(host::ModuleImage::Open(path.string(), error), nullptr);
  EXPECT_EQ(error, "'" + path.string() + "' is not a saver image (its file type is application/x-vnd.Be-PEEXECUTABLE)");
}

TEST_F(ModuleImageTest, ItsEntryPointsAreItsOwnAndReachNoOtherImage) {
  std::string error;
  const std::unique_ptr<host::ModuleImage> image = host::ModuleImage::Open(ZULP_IMAGE, error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->Name(), fs::path(ZULP_IMAGE).filename().string());
  void* handle = dlopen(ZULP_IMAGE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr) << "the image is loaded";
  const std::pair<const char*, void*> entryPoints[] = {
      {"module_initialize", reinterpret_cast<void*>(image->initialize)},
      {"module_cleanup", reinterpret_cast<void*>(image->cleanup)},
      {"module_start_saving", reinterpret_cast<void*>(image->startSaving)},
      {"module_stop_saving", reinterpret_cast<void*>(image->stopSaving)},
      {"module_start_config", reinterpret_cast<void*>(image->startConfig)},
      {"module_stop_config", reinterpret_cast<void*>(image->stopConfig)},
  };
  for (const auto& [name, address] : entryPoints) {
    EXPECT_EQ(address, dlsym(handle, name)) << name;
    // Loaded for itself: a module loaded later never binds to this one's names.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name << " is seen by every image";
  }
  dlclose(handle);
}

TEST_F(ModuleImageTest, ABareNameIsTheImageInTheCurrentFolder) {
  // Not one found along the library path, as dlopen would take a bare name.
  ImageOfType("Zulp", host::kAddOnFileType);
  const fs::path before = fs::current_path();
  fs::current_path(Folder());
  std::string error;
  const std::unique_ptr<host::ModuleImage> image = host::ModuleImage::Open("Zulp", error);
  fs::current_path(before);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->Name(), "Zulp");
}

TEST_F(ModuleImageTest, AnImageThatCannotBeBoundWholeIsRefusedBeforeItRuns) {
  // Bound on first call instead, its first entry point would end zulp there.
  std::string error;
  EXPECT_EQ(host::ModuleImage::Open(UNRESOLVED_SAVER, error), nullptr);
  EXPECT_EQ(error.rfind("cannot load module '" UNRESOLVED_SAVER "': ", 0), 0u) << error;
  EXPECT_NE(error.find("zulp_fixture_nowhere"), std::string::npos) << error;
}

}  // namespace
