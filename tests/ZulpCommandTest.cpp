// zulp and the image, run as programs, the way a user runs them.
#include "LibraryLookalikes.h"
#include "ModuleImage.h"
#include "PngFile.h"
#include "ProgramRunner.h"
#include "SettingsBlock.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cinttypes>
#include <limits>
#include <optional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using testing_support::PixelAt;

using Result = ProgramResult;

std::string ReadFile(const fs::path& path) { return ReadWholeFile(path); }

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the bytes are in the file before a later statement can start zulp. An existing file is truncated
// first, so a shorter text leaves no tail of a longer one.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether the file holds a whole PNG picture.
bool DecodesAsPng(const fs::path& path) {
  // The pixels are thrown away; what counts is that the reader gets through the file without an
  // error. A picture cut short or with foreign bytes written into it must give false here.
  render::PixelBuffer picture;
  std::string error;
  return host::ReadPng(path.string(), picture, error);
}

// Serves both as input planted in the settings file and as the expected bytes after a run. Since
// the block comes from WriteSettingsBlock, comparing whole files checks the stored value exactly,
// with no rounding allowed for.
std::string BlockBytes(double value) {
  std::string bytes(kSettingsBlockSize, '\0');
  WriteSettingsBlock(bytes.data(), value);
  return bytes;
}

// GoogleTest builds a new fixture for each test, so a hook or environment value set on fRunner in
// one test does not reach the next. Most tests use Zulp(), which runs to the end; those that send
// signals or limit the time use Start() and pass the process on to Finish() or to the runner's
// FinishWithin().
class ZulpCommandTest : public ::testing::Test {
 protected:
  fs::path Work() const { return fRunner.Work(); }
  fs::path SettingsFile() const { return fRunner.SettingsFile(); }
  // The caller owns the returned process and has to hand it to Finish() or fRunner.FinishWithin(),
  // or nothing collects its status and output. Relative names among the arguments are taken from
  // Work(), which is why the tests pass "screen.png" after writing Work() / "screen.png".
  pid_t Start(const std::string& program, const std::vector<std::string>& arguments) {
    return fRunner.Start(program, arguments);
  }
  Result Finish(pid_t child) { return fRunner.Finish(child); }
  Result Zulp(const std::vector<std::string>& arguments) { return fRunner.Run(ZULP_PROGRAM, arguments); }
  // Names in the work folder, by which the tests show what a run left behind. The settings file is
  // not among them: tests that plant one still expect an empty set here after a run that writes no
  // picture.
  std::set<std::string> WorkFiles() const { return fRunner.WorkFiles(); }

  // A screen picture whose pixel (x, y) is (x, y, 200).
  void WritePicture(const std::string& name, int32 width, int32 height) {
    render::PixelBuffer picture;
    // ASSERT macros return from the enclosing function, so this one has to return void, and a
    // failure here leaves WritePicture but not the test that called it.
    ASSERT_EQ(picture.Allocate(width, height, B_RGB32), 0);
    // Red wraps by itself past 255: at x = 256 the shifted value is 0x1000000, which falls into
    // the alpha byte that is already 0xff and leaves red 0. A y past 255 would spill into red
    // instead, so keep heights to 256 at most. Blue is 200 everywhere, so no pixel of the picture
    // is black, not even (0, 0).
    for (int32 y = 0; y < height; ++y)
      for (int32 x = 0; x < width; ++x)
        reinterpret_cast<uint32*>(picture.View().Row(y))[x] = 0xff000000u | uint32(x) << 16 | uint32(y) << 8 | 200;
    std::string error;
    ASSERT_TRUE(host::WritePng((Work() / name).string(), picture.View(), error)) << error;
  }

  // The environment and the beforeExec hook set here apply to the programs started afterwards, so
  // a test has to set them before it calls Start() or Zulp(), and a hook stays in force until it
  // is replaced.
  ProgramRunner fRunner;
};

TEST_F(ZulpCommandTest, ImageRunAsAProgramPrintsItsBanner) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime starts only with a program's own start-up
  // code, which an image started by itself does not run.
  GTEST_SKIP() << "an image built with ThreadSanitizer cannot run by itself";
#endif
  // The image has to ignore its arguments, even ones that look like options. The first list names
  // its type because the loop's braces need one element to deduce the type from.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--help", "x", "-y"}}) {
    const Result result = Finish(Start(ZULP_IMAGE, arguments));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "This is the Zulp saver module\n");
  }
}

TEST_F(ZulpCommandTest, LibrariesAreNotLookedForInTheFolderItRunsIn) {
  // Without a lookalike of the C library in the folder, the runs below would succeed whatever the
  // search order was, so the test stops here rather than pass without having tried anything.
  ASSERT_TRUE(PlantLibraryLookalikes(Work()).count("libc.so.6")) << "the test does not see its own libraries";

  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    // Exact standard output to expect, or an empty string where it is not compared: zulp's summary
    // holds timings that differ from run to run.
    const char* prints;
  };
  std::vector<Case> cases = {{ZULP_PROGRAM, {"--screen", "64x48", "--frames", "2", "--out", "x.png"}, ""}};
#if !defined(__SANITIZE_THREAD__)
  cases.push_back({ZULP_IMAGE, {}, "This is the Zulp saver module\n"});  // see ImageRunAsAProgramPrintsItsBanner
#endif
  // Both programs run with the work folder as current folder, where the lookalikes lie. The test
  // rests on a lookalike, once loaded, keeping a program from ending with status 0 or from
  // printing its usual text.
  for (const Case& c : cases) {
    const Result result = Finish(Start(c.program, c.arguments));
    EXPECT_EQ(result.status, 0) << c.program << ": " << result.err;
    if (*c.prints != '\0') {
      EXPECT_EQ(result.out, c.prints) << c.program;
    }
  }
}

TEST_F(ZulpCommandTest, ImageExportsTheEntryPointsAndNothingElse) {
  std::string type, error;
  ASSERT_TRUE(host::ReadFileType(ZULP_IMAGE, type, error)) << error;
  EXPECT_EQ(type, "application/x-vnd.Be-peexecutable");
  // RTLD_NOW resolves the functions the image needs at once, so a missing one fails here with a
  // message and not later at a call. RTLD_LOCAL keeps its symbols out of the lookups of the test
  // program itself.
  void* image = dlopen(ZULP_IMAGE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(image, nullptr) << dlerror();
  for (const char* name : {"module_initialize", "module_cleanup", "module_start_saving", "module_stop_saving",
                           "module_start_config", "module_stop_config"}) {
    EXPECT_NE(dlsym(image, name), nullptr) << name;
  }
  // dlsym matches names as the symbol table spells them, so C++ functions are given in mangled
  // form. With a handle it searches the image and the libraries it depends on, not the test
  // program, so the test's own main cannot be found in place of the image's.
  for (const char* name : {"gSize", "gAnimator", "gSizeSlider", "gConfigActive", "_Z18commit_size_sliderv",
                           "_ZN9TAnimator5StartEv", "main"}) {
    EXPECT_EQ(dlsym(image, name), nullptr) << name << " is the module's own";
  }
  dlclose(image);
}

TEST_F(ZulpCommandTest, HeadlessRunShowsTheScreenThroughADisc) {
  WritePicture("screen.png", 240, 180);
  struct Case {
    const char* depth;
    // At 15 and 16 bits a channel keeps at least its five high bits, so dropping the low three
    // changes it by up to 7, within the 8 allowed. At 32 bits nothing may change.
    int tolerance;  // per channel, for the depth's quantisation
  };
  for (const Case& c : {Case{"32", 0}, Case{"16", 8}, Case{"15", 8}, Case{"8", 40}}) {
    // The same file name is used for each depth, so every pass replaces the picture of the pass
    // before. The ASSERT on the status keeps a failed run from being judged by an older picture.
    const Result result = Zulp({"--image", "screen.png", "--frames", "40", "--seed", "9", "--size", "20", "--depth",
                                c.depth, "--out", "run.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("run.png"), std::string::npos) << "says where the picture is";
    EXPECT_NE(result.out.find("40 frames"), std::string::npos) << result.out;

    render::PixelBuffer frame;
    std::string error;
    ASSERT_TRUE(host::ReadPng((Work() / "run.png").string(), frame, error)) << error;
    ASSERT_EQ(frame.View().width, 240);
    // Every pixel that is not black is the screen's own, and they form a disc.
    double sumX = 0, sumY = 0;
    int lit = 0;
    for (int32 y = 0; y < 180; ++y)
      for (int32 x = 0; x < 240; ++x) {
        // The alpha byte is masked off, so black is plain 0. A screen pixel is not mistaken for
        // it, as its blue is 200.
        const uint32 pixel = PixelAt(frame.View(), x, y) & 0xffffff;
        if (pixel == 0) continue;
        ++lit;
        sumX += x;
        sumY += y;
        const int r = int(pixel >> 16), g = int(pixel >> 8 & 255), b = int(pixel & 255);
        // The three channel errors are added up and held to three times the tolerance: 24 in all
        // at 16 bits, and 0 at 32 bits, where the pixel at (10, 7) has to be exactly (10, 7, 200).
        // This also shows that the screen is not shifted under the disc.
        ASSERT_LE(std::abs(r - x) + std::abs(g - y) + std::abs(b - 200), 3 * c.tolerance)
            << "depth " << c.depth << " at " << x << "," << y;
      }
    ASSERT_GT(lit, 0) << "depth " << c.depth;
    // A disc of radius 20 covers about 3.14159 * 400 = 1257 pixels; the 80 to either side allow
    // for the ragged edge. A disc cut off by the border of the screen would fall short of this.
    EXPECT_NEAR(lit, 3.14159 * 400, 80) << "depth " << c.depth;
    const double cx = sumX / lit, cy = sumY / lit;
    // The count alone would also fit scattered pixels, so a second pass holds each lit pixel to
    // the centre of mass. The limit is the radius 20 plus 1.5, which takes in the half pixel in x
    // and y (about 0.71 along the diagonal) between the pixel centres used here and a mean taken
    // over pixel indices.
    for (int32 y = 0; y < 180; ++y)
      for (int32 x = 0; x < 240; ++x) {
        if ((PixelAt(frame.View(), x, y) & 0xffffff) == 0) continue;
        ASSERT_LE(std::hypot(x + 0.5 - cx, y + 0.5 - cy), 21.5) << "depth " << c.depth;
      }
  }
}

TEST_F(ZulpCommandTest, NoFramesGivesTheViewAfterTheSetUp) {
  // Zero is a valid count and not a sign for "no limit": the run ends with status 0 and still
  // writes its picture.
  const Result result = Zulp({"--frames", "0", "--screen", "64x48", "--out", "black.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  render::PixelBuffer frame;
  std::string error;
  ASSERT_TRUE(host::ReadPng((Work() / "black.png").string(), frame, error)) << error;
  for (int32 y = 0; y < 48; ++y)
    for (int32 x = 0; x < 64; ++x) ASSERT_EQ(PixelAt(frame.View(), x, y) & 0xffffff, 0u);
}

TEST_F(ZulpCommandTest, WithoutOutAHeadlessRunWritesThePictureOfItsKind) {
  const struct {
    std::vector<std::string> arguments;
    // The whole contents of the work folder after the run, top-level names only: a recording shows
    // up as its folder "frames", and no zulp.png may stand beside it.
    std::set<std::string> written;
  } cases[] = {
      {{"--frames", "2"}, {"zulp.png"}},
      {{"--config"}, {"zulp-panel.png"}},
      {{"--frames", "2", "--record", "frames"}, {"frames"}},  // the frames are the pictures
  };
  for (const auto& c : cases) {
    // Clears what the case before left, since the check compares the complete set. WorkFiles()
    // returns its set by value, so removing files during the loop does not disturb it.
    for (const std::string& name : WorkFiles()) fs::remove_all(Work() / name);
    std::vector<std::string> arguments = {"--screen", "64x48"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result result = Zulp(arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[0] << ": " << result.err;
    EXPECT_EQ(WorkFiles(), c.written) << testing::PrintToString(c.arguments);
  }
}

TEST_F(ZulpCommandTest, AHeadlessRunGivenNeitherATimeNorFramesSavesForThreeSeconds) {
  const auto began = std::chrono::steady_clock::now();
  const Result result = Zulp({"--screen", "64x48"});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(result.status, 0) << result.err;
  // The clock runs around the whole process, start-up included, so a full three seconds of saving
  // cannot measure less than 3.0 here. There is no upper limit, as a busy machine may take longer.
  EXPECT_GE(took, 3.0);
  int64_t frames = 0;
  double seconds = 0;
  // Skips the first line, which names the picture, and reads the summary from the second. If there
  // is no newline, npos + 1 wraps to 0 and the text is read from its start. The result 2 means
  // that both numbers were found.
  ASSERT_EQ(std::sscanf(result.out.c_str() + result.out.find('\n') + 1, "%" SCNd64 " frames in %lf s", &frames, &seconds), 2)
      << result.out;
  EXPECT_GT(seconds, 1.5) << "the frames span most of the three seconds, start-up aside";
  // The reported span lies inside the life of the process, so it cannot exceed the time measured
  // around it.
  EXPECT_LE(seconds, took);
}

TEST_F(ZulpCommandTest, SameSeedReplaysTheSameMotion) {
  ASSERT_EQ(Zulp({"--frames", "30", "--seed", "4", "--screen", "200x150", "--out", "a.png"}).status, 0);
  ASSERT_EQ(Zulp({"--frames", "30", "--seed", "4", "--screen", "200x150", "--out", "b.png"}).status, 0);
  // The run with another seed is the counterpart: without it, a saver that ignored --seed and
  // moved the same way each time would pass as well.
  ASSERT_EQ(Zulp({"--frames", "30", "--seed", "5", "--screen", "200x150", "--out", "c.png"}).status, 0);
  // Whole files are compared, so the PNG writer has to give the same bytes for the same pixels
  // too.
  EXPECT_EQ(ReadFile(Work() / "a.png"), ReadFile(Work() / "b.png"));
  EXPECT_NE(ReadFile(Work() / "a.png"), ReadFile(Work() / "c.png"));
}

TEST_F(ZulpCommandTest, RecordKeepsEveryKthFrame) {
  const Result result = Zulp({"--frames", "9", "--screen", "80x60", "--size", "10", "--record", "frames", "--every", "3"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Frames are counted from 1 and keep their own numbers: of 9 frames with --every 3, those
  // numbered 3, 6 and 9 are written, not renumbered as 1, 2 and 3. The number is padded to six
  // digits.
  EXPECT_EQ(FilesIn(Work() / "frames"),
            (std::set<std::string>{"frame-000003.png", "frame-000006.png", "frame-000009.png"}));
}

// A PNG file's signature, header and a token of pixel data, for a picture
// of any size: what a decompression bomb shows before its pixels.
std::string PngHeader(uint32_t width, uint32_t height) {
  // PNG stores its numbers with the high byte first, whatever the machine does. 16384 is 0x4000
  // and becomes the bytes 0, 0, 0x40, 0.
  auto bigEndian = [](uint32_t value) {
    return std::string{char(value >> 24), char(value >> 16 & 255), char(value >> 8 & 255), char(value & 255)};
  };
  // The length field counts the data alone, while the checksum covers the type and the data. IHDR
  // here has 4 + 4 + 5 = 13 bytes of data, so its length is 13 and its checksum runs over 17
  // bytes. Correct checksums matter: otherwise a reader could refuse the file for them before it
  // looks at the size.
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return bigEndian(uint32_t(data.size())) + body + bigEndian(crc);
  };
  // Lengths are given because a string built from a bare literal ends at the first zero byte: the
  // five bytes that close the header would shrink to two and make the chunk invalid.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + chunk("IEND", "");
}

TEST_F(ZulpCommandTest, BadInputIsRefusedWithOneLineAndNothingWritten) {
  WriteFile(Work() / "notes.png", "this is text, not a picture\n");
  WriteFile(Work() / "bomb.png", PngHeader(16384, 16384));
  // 16385 by 10 is just 163,850 pixels, fewer than many screens the tests accept, so this one has
  // to be refused for its width and not for its area.
  WriteFile(Work() / "wide.png", PngHeader(16385, 10));
  // Opening a FIFO in the usual way waits for the other end, which nobody holds here. A run that
  // opened it before looking at its kind would hang instead of giving its line.
  ASSERT_EQ(mkfifo((Work() / "pipe").c_str(), 0600), 0);
  fs::create_directory(Work() / "folder");
  fs::create_symlink("loop", Work() / "loop");  // a symlink to itself
  fs::create_symlink("folder", Work() / "link");
  // 304 characters, past the 255 that Linux file systems commonly allow for one name. The path
  // built below fails the other way: its parts are short, but 1000 times "deep/" and "x.png" make
  // 5005 characters, past the 4096 of PATH_MAX.
  const std::string longName = std::string(300, 'n') + ".png";
  std::string longPath;
  while (longPath.size() < 5000) longPath += "deep/";
  longPath += "x.png";
  fs::create_directories(SettingsFile().parent_path());
  WriteFile(SettingsFile(), BlockBytes(30.0));
  // Both snapshots are taken after everything above is planted, so the comparison in the loop sees
  // what zulp changed and not what the test prepared. A file planted further down would have to
  // come before them.
  const std::string settingsBefore = ReadFile(SettingsFile());
  const std::set<std::string> filesBefore = WorkFiles();

  struct Case {
    std::vector<std::string> arguments;
    // A fragment that has to occur somewhere in the error line. It ties the refusal to the right
    // argument or reason, so that a case refused for some other cause does not pass.
    const char* mentions;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"stray"}, "stray"},
      {{"--depth", "12"}, "--depth"},
      {{"--depth"}, "--depth"},
      {{"--size", "abc"}, "--size"},
      {{"--size", "-4"}, "--size"},
      {{"--size", "nan"}, "--size"},
      {{"--screen", "640"}, "--screen"},
      {{"--screen", "0x10"}, "--screen"},
      {{"--frames", "-1"}, "--frames"},
      {{"--seed", "1.5"}, "--seed"},
      {{"--seconds", "soon"}, "--seconds"},
      {{"--seconds", "nan"}, "--seconds"},
      {{"--output", ""}, "--output"},
      {{"--output", "HDMI-A-1,,DP-1"}, "the name of an output"},
      // Past the largest value taken, the line says where the values end.
      {{"--seconds", "20000000"}, "at most 10000000"},
      {{"--frames", "2000000000000"}, "at most 1099511627776"},
      {{"--record", "frames", "--every", "2000000000000"}, "at most 1099511627776"},
      {{"--headless=yes"}, "--headless"},
      {{"--window", "--fullscreen"}, "choose one of"},
      {{"--fullscreen", "--window-id", "0x400001"}, "choose one of"},
      {{"--headless", "--window"}, "--headless cannot go with a display mode"},
      {{"--backend", "headless", "--fullscreen"}, "--headless cannot go with a display mode"},
      {{"--image", "missing.png"}, "missing.png"},
      {{"--image", "notes.png"}, "not a PNG"},
      {{"--module", "/nonexistent/Zulp"}, "not found"},
      {{"--module", "/bin/true"}, "not a saver"},
      {{"--module", INCOMPLETE_SAVER}, "module_cleanup"},
      {{"--out", "/nonexistent/folder/x.png"}, "does not exist"},
      {{"--every", "2"}, "--record"},
      // A picture that could not be written at the end is found before the run.
      {{"--out", "/proc/x.png"}, "/proc/x.png"},
      {{"--out", "pipe"}, "not a regular file"},  // a FIFO (or a device) is never replaced by a picture
      {{"--record", "/proc"}, "cannot record into '/proc'"},
      {{"--record", "notes.png"}, "cannot record into 'notes.png': it is not a folder"},
      {{"--out", "/dev"}, "cannot write '/dev': it is a folder"},  // a folder in the root folder
      {{"--out", "link"}, "cannot write 'link': it is a folder"},  // a symlink to a folder
      {{"--config", "--headless", "--preview-out", "folder"}, "cannot write 'folder': it is a folder"},
      // Paths whose status cannot be read: too long a name, too long a path, a symlink loop, a file for a folder.
      {{"--out", longName}, "File name too long"},
      {{"--out", longPath}, "File name too long"},
      {{"--out", "loop/x.png"}, "Too many levels of symbolic links"},
      {{"--out", "notes.png/x.png"}, "is not a folder"},
      {{"--record", longName}, "File name too long"},
      {{"--record", longPath}, "File name too long"},
      {{"--record", "loop/frames"}, "Too many levels of symbolic links"},
      {{"--record", "loop"}, "Too many levels of symbolic links"},
      {{"--config", "--headless", "--preview-out", longName}, "File name too long"},
      {{"--config", "--headless", "--preview-out", "loop/p.png"}, "Too many levels of symbolic links"},
      {{"--config", "--headless", "--out", longPath}, "File name too long"},
      // Paths that are no files to read.
      {{"--module", "folder"}, "folder"},
      {{"--module", "/dev/zero"}, "not a regular file"},
      {{"--module", "pipe"}, "not a regular file"},
      {{"--image", "folder"}, "is a folder"},
      {{"--image", "pipe"}, "not a regular file"},
      // More pixels than a screen may have, refused before any is decoded or allocated.
      {{"--image", "bomb.png"}, "at most"},
      {{"--image", "wide.png"}, "at most"},
      {{"--screen", "16384x16384"}, "--screen"},
      {{"--screen", "9000x9000"}, "--screen"},
      // What a display run has no use for.
      {{"--window", "--record", "frames"}, "--record needs --headless"},
      {{"--window", "--screen", "300x200"}, "--screen needs --headless"},
      {{"--fullscreen", "--record", "frames", "--every", "2"}, "--record"},
      {{"--preview-out", "p.png"}, "--preview-out goes with --config"},
      {{"--config", "--window", "--preview-out", "p.png"}, "--preview-out goes with --config"},
      // The choice of xscreensaver's picture, which only a saver of xscreensaver's has.
      {{"--picture-from", "video"}, "desktop, images or settings"},
      {{"--image-folder", ""}, "--image-folder"},
      {{"--picture-from", "images"}, "go with --root on X11"},
      {{"--window", "--image-folder", "folder"}, "go with --root on X11"},
      {{"--root", "--picture-from", "desktop", "--image", "notes.png"}, "--image gives the picture"},
      {{"--root", "--image-folder", "notes.png"}, "'notes.png' is not a folder"},
      {{"--root", "--image-folder", "/nonexistent"}, "No such file or directory"},
      // What a terminal would act on, in a name or an argument, is written out.
      {{"--bo\ngus"}, "'--bo\\ngus'"},
      {{"--image", "no\x1b[31mred.png"}, "'no\\x1b[31mred.png'"},
      {{"--out", "a\nb/x.png"}, "folder 'a\\nb' does not exist"},
  };
  for (const Case& c : cases) {
    const Result result = Zulp(c.arguments);
    // Status 2 stands for bad usage, as the help text says; failures at run time give 1 and are
    // tested separately below.
    EXPECT_EQ(result.status, 2) << c.arguments[0];
    EXPECT_EQ(result.out, "") << c.arguments[0];
    // rfind with position 0 looks at the start of the text alone, so this asks whether the line
    // begins with the prefix, not whether it contains it.
    EXPECT_EQ(result.err.rfind("zulp: ", 0), 0u) << result.err;
    // One newline in all also checks the escaping: a line break from an argument such as
    // "--bo\ngus", printed raw, would make the count 2.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    // Checked after each case and not once at the end, so that the failure names the arguments
    // that left something behind.
    EXPECT_EQ(WorkFiles(), filesBefore) << c.arguments[0];
    EXPECT_EQ(ReadFile(SettingsFile()), settingsBefore) << c.arguments[0];
  }
}

TEST_F(ZulpCommandTest, WhatTheRunNeedsAndCannotHaveEndsItWithOneLineAndStatusOne) {
  // Not bad usage: the display that is not there, a folder that cannot be made.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    const char* mentions;
  };
  const Case cases[] = {
      {"no X server", {"--backend", "x11"}, {{"DISPLAY", ":987"}}, "cannot open the X display ':987'"},
      {"no X server, full screen", {"--fullscreen"}, {{"DISPLAY", ":987"}}, "cannot open the X display"},
      {"no display named", {"--fullscreen"}, {}, "DISPLAY is not set"},
      {"no compositor", {"--backend", "wayland"}, {{"WAYLAND_DISPLAY", "zulp-nowhere"}}, "zulp-nowhere"},
      {"a display named with a terminal's title sequence", {"--backend", "x11"}, {{"DISPLAY", ":987\x1b]0;owned\x07"}},
       "':987\\x1b]0;owned\\x07'"},
      {"a folder that cannot be made", {"--record", "/proc/self/frames", "--frames", "2"}, {}, "cannot create"},
  };
  for (const Case& c : cases) {
    // A new runner for each case, so that a DISPLAY set by one is gone for the next. The case that
    // expects "DISPLAY is not set" depends on this.
    ProgramRunner runner;
    for (const auto& [name, value] : c.environment) runner.environment[name] = value;
    const Result result = runner.Run(ZULP_PROGRAM, c.arguments);
    // These arguments are well formed and the failure shows up when the run tries to get what it
    // needs, hence 1 and not the 2 of bad usage.
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_EQ(result.err.rfind("zulp: ", 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << c.name << ": " << result.err;
  }
}

TEST_F(ZulpCommandTest, XScreenSaverWindowThatIsNoWindowIdIsRefused) {
  // Several of these would pass a plain strtoul: it skips the blank of " 42", takes "-1" with its
  // sign and stops quietly at the "zz". "0x100000000" is 2 to the 32nd, one more than 32 bits can
  // hold.
  for (const char* value : {"garbage", "0x", "0x400001zz", "-1", " 42", "0", "0x100000000"}) {
    fRunner.environment["XSCREENSAVER_WINDOW"] = value;
    const Result result = Zulp({"--root"});
    EXPECT_EQ(result.status, 2) << value;
    EXPECT_NE(result.err.find("XSCREENSAVER_WINDOW"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST_F(ZulpCommandTest, FramesEndTheRunEvenWhenNoApertureCanBeMade) {
  // A radius no aperture can be made for draws no frame: N frame periods end it all the same.
  const Result result =
      fRunner.FinishWithin(Start(ZULP_PROGRAM, {"--frames", "25", "--screen", "64x48", "--out", "x.png", "--size", "0.3"}), 60);
  // FinishWithin ends a process that outlives its limit by a signal, so signal 0 says that the run
  // came to its end by itself within the 60 seconds.
  EXPECT_EQ(result.signal, 0) << "had to be killed";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("0 frames"), std::string::npos) << result.out;
}

TEST_F(ZulpCommandTest, AStoredRadiusNoApertureCanBeMadeForGivesWayToTheDefault) {
  // A radius under a pixel or over 8192, found in the settings file: set
  // aside, said in one line, and the run draws with the default radius.
  const double infinity = std::numeric_limits<double>::infinity();
  fs::create_directories(SettingsFile().parent_path());
  // "garbage\n" is eight bytes, as long as a double, so like the others it is refused for the
  // radius it reads as. A file of the wrong length, such as "abc", is covered by
  // FileThatIsNoBlockIsSetAsideAndTheDefaultUsed.
  const std::string stored[] = {BlockBytes(std::nan("")), BlockBytes(infinity), BlockBytes(0.0), BlockBytes(-5.0),
                                BlockBytes(1e300), "garbage\n" /* 1.4e-258 */};
  for (const std::string& block : stored) {
    SCOPED_TRACE(testing::PrintToString(block));
    // Has to be written anew in each pass, because the run before moved the file away, as the last
    // check of the loop demands.
    WriteFile(SettingsFile(), block);
    const Result result =
        fRunner.FinishWithin(Start(ZULP_PROGRAM, {"--frames", "25", "--screen", "64x48", "--out", "x.png"}), 60);
    EXPECT_EQ(result.signal, 0) << "had to be killed";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("25 frames"), std::string::npos) << result.out;
    // The comma closes the number: without it, a radius of 200 or 20.5 would match too.
    EXPECT_NE(result.out.find("radius 20,"), std::string::npos) << result.out;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("is not a settings block (a radius of "), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(SettingsFile())) << "set aside";
  }
}

TEST_F(ZulpCommandTest, FramesEndTheRunWhenTheModuleStartsNoAnimation) {
  // A module that starts nothing draws no frame and waits for none: N frame
  // periods of time end it, and it is said once.
  for (const char* frames : {"3", "250"}) {
    const Result result = fRunner.FinishWithin(
        Start(ZULP_PROGRAM, {"--module", IDLE_SAVER, "--frames", frames, "--screen", "64x48", "--out", "x.png"}), 30);
    EXPECT_EQ(result.signal, 0) << frames << " frames: had to be killed";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("0 frames"), std::string::npos) << result.out;
    // The whole of standard error is compared, so the message comes once, with the number of
    // periods asked for, and nothing else is said beside it.
    EXPECT_EQ(result.err, std::string("zulp: the saver drew nothing in ") + frames + " frame periods\n");
  }
  // With a time to run as well, the periods end it first.
  const Result timed = fRunner.FinishWithin(
      Start(ZULP_PROGRAM, {"--module", IDLE_SAVER, "--frames", "3", "--seconds", "600", "--screen", "64x48", "--out", "x.png"}),
      30);
  EXPECT_EQ(timed.signal, 0) << "had to be killed";
  // --seconds asks for 600 but the process gets 30, so it can pass only if the three frame periods
  // end the run.
  EXPECT_EQ(timed.err, "zulp: the saver drew nothing in 3 frame periods\n");
  // Stopped before its periods are over, it is not said to have drawn nothing in them.
  const pid_t child = Start(ZULP_PROGRAM, {"--module", IDLE_SAVER, "--frames", "100000", "--screen", "64x48", "--out", "x.png"});
  usleep(300000);
  kill(child, SIGTERM);
  const Result result = Finish(child);
  // The process has to die by the signal itself and not exit with a status of its own, so that
  // whoever started it can tell that it was stopped.
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(ZulpCommandTest, TheSummaryLineAgreesWithItself) {
  // A large screen makes the set-up long next to the frames: the rate is over the same time as the seconds.
  const Result result = Zulp({"--frames", "3", "--screen", "6000x4000", "--out", "x.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  int64_t frames = 0;
  double seconds = 0, rate = 0;
  const size_t at = result.out.find(" frames in ");
  ASSERT_NE(at, std::string::npos) << result.out;
  // Steps back from the words to the start of their line, since the summary is not the first line.
  // The ASSERT above has to come first: with npos as position, rfind would pick the last newline
  // of the text. No newline before the words means the summary starts at 0.
  const size_t line = result.out.rfind('\n', at);
  ASSERT_EQ(std::sscanf(result.out.c_str() + (line == std::string::npos ? 0 : line + 1),
                        "%" SCNd64 " frames in %lf s (%lf fps)", &frames, &seconds, &rate), 3) << result.out;
  EXPECT_EQ(frames, 3);
  // Three frames in 0.1 s at 30 fps multiply back to 3. Were the rate taken over a full second
  // with the set-up, it would be 3 fps and the product 0.3, well outside the 0.6 allowed for
  // rounding in the printed figures.
  EXPECT_NEAR(rate * seconds, double(frames), 0.6) << result.out;
}

TEST_F(ZulpCommandTest, TheSummaryCountsOneFrameAsOne) {
  // The number of frames drawn and the number recorded take their plural separately: two frames
  // with --every 2 leave one picture, so the line reads "2 frames" and "1 frame recorded". Zero
  // takes the plural.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> says;  // on standard output, or with "zulp: " on standard error
  } cases[] = {
      {{"--frames", "1", "--record", "frames"}, {"1 frame in ", ", 1 frame recorded in frames\n"}},
      {{"--frames", "2", "--record", "frames", "--every", "2"}, {"2 frames in ", ", 1 frame recorded in frames\n"}},
      {{"--frames", "3", "--record", "frames"}, {"3 frames in ", ", 3 frames recorded in frames\n"}},
      {{"--frames", "1", "--size", "0.3"}, {"0 frames in ", "zulp: the saver drew nothing in 1 frame period\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--screen", "64x48", "--out", "x.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result result = Zulp(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    for (const std::string& said : c.says) {
      // The prefix in the expected text picks the stream: messages starting with "zulp: " are
      // looked for on standard error, the rest on standard output.
      const std::string& stream = said.rfind("zulp: ", 0) == 0 ? result.err : result.out;
      EXPECT_NE(stream.find(said), std::string::npos) << said << " in: " << stream;
    }
  }
}

TEST_F(ZulpCommandTest, TheSummaryTellsTheRadiusTheScreenItsDepthAndASeedThatReplaysTheRun) {
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"--size", "7.5", "--depth", "16", "--seed", "42"}, "), radius 7.5, 64x48 screen at 16 bits, seed 42\n"},
      {{"--screen", "80x60", "--seed", "0"}, "), radius 20, 80x60 screen at 32 bits, seed 0\n"},
      {{"--depth", "8", "--seed", "4294967295"}, "), radius 20, 64x48 screen at 8 bits, seed 4294967295\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--screen", "64x48", "--frames", "2", "--out", "x.png"};
    // The case's options come after the common ones, and the last one given wins: "--screen 64x48"
    // followed by "--screen 80x60" runs at 80x60, as the second case expects.
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result result = Zulp(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.says << " in: " << result.out;
  }

  // Without --size, the radius the panel stored.
  fs::create_directories(SettingsFile().parent_path());
  // Stored after the cases above, two of which expect the default radius 20 and would get 33.5 if
  // the file were already there.
  WriteFile(SettingsFile(), BlockBytes(33.5));
  const Result stored = Zulp({"--screen", "64x48", "--frames", "2", "--out", "x.png", "--seed", "1"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_NE(stored.out.find("), radius 33.5, 64x48 screen"), std::string::npos) << stored.out;

  // Without --seed, the seed said is the one the run took: given back, it draws the same frames.
  const Result first = Zulp({"--screen", "160x120", "--frames", "60", "--out", "first.png"});
  ASSERT_EQ(first.status, 0) << first.err;
  const size_t at = first.out.rfind(", seed ");
  ASSERT_NE(at, std::string::npos) << first.out;
  // ", seed " is seven characters long, so the digits begin at at + 7 and run to the newline. With
  // at = 10 and the text ", seed 42\n", the newline is at 19 and the length is 19 - 10 - 7 = 2.
  const std::string seed = first.out.substr(at + 7, first.out.find('\n', at) - at - 7);
  // Screen size and number of frames are the same as in the first run; the picture depends on them
  // as well as on the seed.
  const Result again = Zulp({"--screen", "160x120", "--frames", "60", "--out", "again.png", "--seed", seed});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(Work() / "again.png"), ReadFile(Work() / "first.png")) << "seed " << seed;
}

TEST_F(ZulpCommandTest, NamesOnTheSummaryLinesAreWrittenOutWhereATerminalWouldActOnThem) {
  const Result result = Zulp({"--screen", "64x48", "--frames", "2", "--out", "shot\n.png", "--record", "frames\x1b[2J"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Two lines: the one naming the picture and the summary. The newline in the name, printed raw,
  // would make a third.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "Wrote " + (Work() / "shot\\n.png").string());
  EXPECT_NE(result.out.find(", 2 frames recorded in frames\\x1b[2J\n"), std::string::npos) << result.out;
  // The files themselves have the names asked for.
  EXPECT_TRUE(fs::is_regular_file(Work() / "shot\n.png"));
  // Escaping is for display alone. The name on disk keeps its control character, so a script that
  // asked for this folder finds it.
  EXPECT_TRUE(fs::is_directory(Work() / "frames\x1b[2J"));
}

TEST_F(ZulpCommandTest, RecordingOverAnEarlierRecordingSaysWhichOfItsFramesAreLeft) {
  const struct {
    const char* name;
    std::vector<std::string> earlier;
    // In the first case these are near misses: too few digits, or something after ".png". They
    // must not be reported as frames of an earlier recording.
    std::vector<std::string> planted;  // put in the folder after it; files of other names are no frames
    std::vector<std::string> now;
    const char* says;  // on standard error; empty: nothing
  } cases[] = {
      {"all replaced", {"--frames", "3"}, {"notes.txt", "frame-9.png", "frame-00009.png", "frame-000099.png.bak"},
       {"--frames", "3"}, ""},
      {"a shorter one", {"--frames", "3"}, {}, {"--frames", "2"},
       "zulp: 'frames' still holds 1 frame file of an earlier recording (frame-000003.png), left as it was\n"},
      {"a frame 0, which zulp never writes", {"--frames", "1"}, {"frame-000000.png"}, {"--frames", "1"},
       "zulp: 'frames' still holds 1 frame file of an earlier recording (frame-000000.png), left as it was\n"},
      {"every third over every one", {"--frames", "12"}, {}, {"--frames", "12", "--every", "3"},
       "zulp: 'frames' still holds 8 frame files of an earlier recording (frame-000001.png, frame-000002.png, "
       "frame-000004.png and 5 more), left as they were\n"},
  };
  for (const auto& c : cases) {
    // Every case starts without the folder, so the frames reported as left over come from its own
    // earlier run and what it plants.
    fs::remove_all(Work() / "frames");
    auto record = [&](const std::vector<std::string>& how) {
      std::vector<std::string> arguments = {"--screen", "64x48", "--record", "frames"};
      arguments.insert(arguments.end(), how.begin(), how.end());
      return Zulp(arguments);
    };
    ASSERT_EQ(record(c.earlier).status, 0) << c.name;
    for (const std::string& file : c.planted) WriteFile(Work() / "frames" / file, "x");
    // Taken between the two recordings. Each second run writes numbers that the first already
    // wrote, so the set of names has to stay the same; a removed old frame or a leftover temporary
    // file would show up.
    const std::set<std::string> before = FilesIn(Work() / "frames");
    const Result result = record(c.now);
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.err, c.says) << c.name;
    EXPECT_EQ(FilesIn(Work() / "frames"), before) << c.name << ": nothing is removed, and no new name is made";
  }
}

TEST_F(ZulpCommandTest, WhatCannotBePrintedOnStandardOutputFailsTheRun) {
  // A full disk there: each run that prints ends with one line and status 1; the picture is written all the same.
  fRunner.beforeExec = [] { dup2(open("/dev/full", O_WRONLY), 1); };
  const std::vector<std::string> printing[] = {
      {"--help"}, {"--version"}, {"--screen", "64x48", "--frames", "2", "--out", "x.png"}};
  // Writes to /dev/full fail with "no space left on device" while the file system itself still has
  // room. That parts the failed summary from the picture, which has to be whole all the same.
  for (const std::vector<std::string>& arguments : printing) {
    const Result result = Zulp(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    EXPECT_EQ(result.err, "zulp: cannot write to standard output: No space left on device\n") << arguments[0];
  }
  EXPECT_TRUE(DecodesAsPng(Work() / "x.png"));
  // Bad usage prints nothing there, and stays bad usage.
  EXPECT_EQ(Zulp({"--bogus"}).status, 2);

  // A reader that went away wanted no more: no failure.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The reading end is closed before the child is started. If the child inherited it, the pipe
  // would still have a reader and the write would succeed, so the case would not arise.
  close(pipeEnds[0]);
  // Takes the place of the /dev/full hook from above. It refers to pipeEnds by reference, and the
  // writing end has to stay open in the parent until Start() has returned; it is closed just after
  // that.
  fRunner.beforeExec = [&] { dup2(pipeEnds[1], 1); };
  const pid_t child = Start(ZULP_PROGRAM, {"--help"});
  close(pipeEnds[1]);
  const Result result = Finish(child);
  // A write to a pipe without a reader raises SIGPIPE or fails with EPIPE. Neither may end the run
  // by a signal or bring up the message about standard output.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(ZulpCommandTest, AStandardStreamLeftClosedTakesNoFileOfZulps) {
  // Closed by the parent, output and error would be the numbers of the next files zulp opens.
  fRunner.beforeExec = [] {
    close(1);
    close(2);
  };
  const Result result = Zulp({"--screen", "64x48", "--frames", "3", "--out", "x.png", "--record", "frames"});
  EXPECT_EQ(result.status, 0);
  // open gives the lowest free number, so with 1 and 2 closed a picture could become standard
  // output and the summary would be written into it. That the pictures still decode shows that it
  // did not happen.
  EXPECT_TRUE(DecodesAsPng(Work() / "x.png"));
  for (const char* frame : {"frame-000001.png", "frame-000002.png", "frame-000003.png"}) {
    EXPECT_TRUE(DecodesAsPng(Work() / "frames" / frame)) << frame;
  }
}

TEST_F(ZulpCommandTest, AStopSignalWhileTheLastPictureIsWrittenEndsItByThatSignal) {
  // The period is over and a large --out is being written when the signal comes.
  WritePicture("small.png", 64, 64);
  // 8192 by 4096 is over 33 million pixels, enough for the writing to last until the loop below
  // notices it and the signal arrives.
  const pid_t child = Start(ZULP_PROGRAM, {"--image", "small.png", "--screen", "8192x4096", "--seconds", "0.05",
                                          "--out", "big.png"});
  // Writing has begun once zulp holds a file open in the work folder other than the image:
  // the picture's temporary, which has no name until it is whole.
  const std::string work = Work().string() + "/";
  bool writing = false;
  // Up to 3000 looks with 2 ms between them, so at least six seconds before giving up. A fixed
  // sleep could come before the writing or after it.
  for (int attempt = 0; attempt < 3000 && !writing; ++attempt) {
    // Descriptors come and go while they are listed, and the process may end. The overloads that
    // take an error code give an empty result then, which does not match, instead of throwing.
    std::error_code gone;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", gone)) {
      const std::string file = fs::read_symlink(entry.path(), gone).string();
      // The links under /proc show the file behind each descriptor, and an unnamed temporary still
      // appears with its folder in front. The image is left out because zulp has it open for
      // reading long before any writing.
      writing = writing || (file.rfind(work, 0) == 0 && file.find("small.png") == std::string::npos);
    }
    if (!writing) usleep(2000);
  }
  ASSERT_TRUE(writing) << "no picture was begun";
  kill(child, SIGTERM);
  const Result result = fRunner.FinishWithin(child, 60);
  EXPECT_EQ(result.signal, SIGTERM) << "status " << result.status << ": " << result.err;
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"small.png"}) << "neither the picture nor a part of it is left";
}

TEST_F(ZulpCommandTest, StopSignalsAtAnyMomentOfTheStartEndTheRunByThem) {
  fs::create_directories(SettingsFile().parent_path());
  WriteFile(SettingsFile(), BlockBytes(44.0));
  const struct {
    int signal;
    useconds_t after;
  } cases[] = {{SIGTERM, 0}, {SIGINT, 2000}, {SIGHUP, 10000}, {SIGTERM, 30000}, {SIGINT, 60000}, {SIGTERM, 120000}};
  // The delays go from none to 120 ms, to hit process start, option parsing, set-up and the first
  // frames, wherever these fall on the machine at hand. The outcome has to be the same at each
  // point.
  for (const auto& c : cases) {
    const pid_t child = Start(ZULP_PROGRAM, {"--seconds", "60", "--screen", "1024x768"});
    usleep(c.after);
    kill(child, c.signal);
    // The run asked for 60 seconds and gets 30, so a signal that was lost cannot be hidden by a
    // normal end.
    const Result result = fRunner.FinishWithin(child, 30);
    EXPECT_EQ(result.signal, c.signal) << "after " << c.after << " us: status " << result.status << " " << result.err;
    EXPECT_EQ(ReadFile(SettingsFile()), BlockBytes(44.0));
  }
  EXPECT_EQ(WorkFiles(), std::set<std::string>{}) << "a run ended by a signal writes no picture";
}

// Whether one of the process's threads has the name.
bool HasThreadNamed(pid_t pid, const std::string& name) {
  std::error_code gone;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
    // The kernel ends the name in comm with a newline, hence the added one. It also cuts thread
    // names to 15 characters, so a longer name would not match here; "Zulp animator" has 13. If
    // the process is gone, the loop has nothing to visit and the answer is false.
    if (ReadFile(task.path() / "comm") == name + "\n") return true;
  }
  return false;
}

TEST_F(ZulpCommandTest, APanelEndedByAStopSignalStoresItsValueFirst) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Removed before each signal, so that the block found afterwards was stored by this run and
    // not by the one before. zulp has to create the folder again by itself.
    fs::remove_all(SettingsFile().parent_path());
    const pid_t child =
        Start(ZULP_PROGRAM, {"--config", "--preview-out", "preview.png", "--frames", "1000000", "--out", "panel.png"});
    // Once the preview beside the panel animates, the panel is open.
    for (int i = 0; i < 1000 && !HasThreadNamed(child, "Zulp animator"); ++i) usleep(10000);
    // The loop above waits up to about ten seconds. Without the thread the panel may not be open
    // yet, and the signal would test the start instead, so the test stops here.
    ASSERT_TRUE(HasThreadNamed(child, "Zulp animator")) << strsignal(signal);
    kill(child, signal);
    const Result result = fRunner.FinishWithin(child, 30);
    EXPECT_EQ(result.signal, signal) << result.err;
    // Here a signal does lead to a write, unlike in a saving run, which leaves the settings file
    // untouched.
    EXPECT_EQ(ReadFile(SettingsFile()), BlockBytes(20.0)) << strsignal(signal) << ": the panel's value, the default";
  }
  EXPECT_EQ(WorkFiles(), std::set<std::string>{}) << "a run ended by a signal writes no picture";
}

TEST_F(ZulpCommandTest, SettingsAreLoadedAndSizeLeavesThemAlone) {
  fs::create_directories(SettingsFile().parent_path());
  WriteFile(SettingsFile(), BlockBytes(30.0));
  Result result = Zulp({"--frames", "2", "--screen", "100x100", "--out", "x.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("radius 30"), std::string::npos) << result.out;

  // The option has to win over the stored 30 for this run and must not be stored itself, which the
  // comparison of the file below checks.
  result = Zulp({"--frames", "2", "--screen", "100x100", "--size", "12", "--out", "x.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("radius 12"), std::string::npos) << result.out;
  EXPECT_EQ(ReadFile(SettingsFile()), BlockBytes(30.0));
}

TEST_F(ZulpCommandTest, FileThatIsNoBlockIsSetAsideAndTheDefaultUsed) {
  fs::create_directories(SettingsFile().parent_path());
  WriteFile(SettingsFile(), "abc");
  // The file is too short to be a block. The run goes on with the default radius, so a damaged
  // file costs the user a message and not the saver.
  const Result result = Zulp({"--frames", "2", "--screen", "100x100", "--out", "x.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("not a settings block"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("radius 20"), std::string::npos) << result.out;
  int asideFiles = 0;
  for (const auto& entry : fs::directory_iterator(SettingsFile().parent_path())) {
    // What follows "bad-" is left open, so the test depends on the prefix alone. The count after
    // the loop makes sure that there is one such file and no second copy.
    if (entry.path().filename().string().rfind("Zulp.settings.bad-", 0) == 0) {
      ++asideFiles;
      EXPECT_EQ(ReadFile(entry.path()), "abc") << "kept as it was";
    }
  }
  EXPECT_EQ(asideFiles, 1);
  EXPECT_FALSE(fs::exists(SettingsFile())) << "a saving run writes no settings";
  // The panel stores its value: the module's default, owner only.
  ASSERT_EQ(Zulp({"--config", "--out", "panel.png"}).status, 0);
  EXPECT_EQ(ReadFile(SettingsFile()), BlockBytes(20.0));
  // Masking with perms::all keeps the nine access bits and drops the set-id and sticky bits. What
  // remains has to be 0600, so neither group nor others can read the file.
  EXPECT_EQ(fs::status(SettingsFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ZulpCommandTest, TerminationEndsByTheSameSignalWithSettingsIntact) {
  fs::create_directories(SettingsFile().parent_path());
  WriteFile(SettingsFile(), BlockBytes(44.0));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t child = Start(ZULP_PROGRAM, {"--seconds", "60", "--screen", "200x150"});
    // 0.4 seconds puts the signal in the middle of the saving, where
    // StopSignalsAtAnyMomentOfTheStartEndTheRunByThem aims at the start.
    usleep(400000);
    kill(child, signal);
    const Result result = Finish(child);
    EXPECT_EQ(result.signal, signal) << result.err;
    EXPECT_EQ(ReadFile(SettingsFile()), BlockBytes(44.0));
  }
  EXPECT_EQ(WorkFiles(), std::set<std::string>{}) << "a run ended by a signal writes no picture";
}

TEST_F(ZulpCommandTest, HelpAndVersion) {
  Result result = Zulp({"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* option : {"--headless", "--module", "--screen", "--depth", "--image", "--size", "--seed",
                             "--seconds", "--frames", "--out", "--record", "--every", "--stats", "--settings",
                             "--config", "--version"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
  // Long options are taken with a single dash too, so this must not be read as a string of
  // one-letter options.
  result = Zulp({"-version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "zulp 1.2\n");

  EXPECT_EQ(Zulp({"-h"}).out, Zulp({"--help"}).out);
  EXPECT_NE(Zulp({"-h"}).out.find("Exit status: 0 success, 1 a failure at run time, 2 bad usage"), std::string::npos);
  // -- ends the options; zulp takes no other arguments.
  result = Zulp({"--frames", "1", "--screen", "40x30", "--out", "x.png", "--"});
  EXPECT_EQ(result.status, 0) << result.err;
  // After "--" even the name of a known option is an ordinary argument, and so it is refused as
  // unexpected and not as an option without its value.
  result = Zulp({"--", "--frames"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("unexpected argument '--frames'"), std::string::npos) << result.err;
}

TEST_F(ZulpCommandTest, StatsGoToStandardError) {
  struct Case {
    const char* frames;
    // Fragments with the measured figures left out, as these differ from run to run. Just the
    // frame count is fixed, since --frames sets it.
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
  };
  const Case cases[] = {
      {"20", {"stats: 20 frames, ", " fps, ", " us CPU per frame, ", "oversleep", "first frame "}, {"drew none"}},
      // A run of no frames has no rate, cost or first frame to give.
      {"0", {"stats: 0 frames; the saver drew none\n"}, {"fps, ", "CPU per frame", "first frame"}},
  };
  for (const Case& c : cases) {
    const Result result = Zulp({"--frames", c.frames, "--screen", "100x100", "--stats", "--out", "x.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const std::string& text : c.says) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    for (const std::string& text : c.saysNot) EXPECT_EQ(result.err.find(text), std::string::npos) << result.err;
  }
}

TEST_F(ZulpCommandTest, PreviewOutShowsTheSaverBesideThePanel) {
  WritePicture("screen.png", 320, 240);
  const Result result = Zulp({"--config", "--headless", "--image", "screen.png", "--size", "40", "--frames", "30",
                              "--out", "panel.png", "--preview-out", "preview.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  render::PixelBuffer panel, preview;
  std::string error;
  ASSERT_TRUE(host::ReadPng((Work() / "panel.png").string(), panel, error)) << error;
  // --screen, --image and the preview do not change the size of the panel's picture: it stays at
  // 400 by 300 while the preview takes the 320 by 240 of the image.
  EXPECT_EQ(panel.View().width, 400) << "the panel's view alone, as before";
  EXPECT_EQ(panel.View().height, 300);
  ASSERT_TRUE(host::ReadPng((Work() / "preview.png").string(), preview, error)) << error;
  ASSERT_EQ(preview.View().width, 320);
  ASSERT_EQ(preview.View().height, 240);
  // Black, but for a disc of radius 40 of the screen at the preview's own coordinates.
  int lit = 0, wrong = 0;
  for (int32 y = 0; y < 240; ++y)
    for (int32 x = 0; x < 320; ++x) {
      const uint32 pixel = PixelAt(preview.View(), x, y) & 0xffffff;
      if (pixel == 0) continue;
      ++lit;
      // Adds 1 for each pixel that differs. At x = 300 the expected red is 300 & 255 = 44.
      // Counting and checking once afterwards gives a single failure with a number instead of
      // thousands of lines.
      wrong += pixel != (uint32(x & 255) << 16 | uint32(y) << 8 | 200);  // the picture's red wraps at 256
    }
  // Radius 40 gives an area of about 5027 pixels, and 250 is some five percent of that for the
  // edge.
  EXPECT_NEAR(lit, 3.14159 * 1600, 250);
  EXPECT_EQ(wrong, 0);
}

TEST_F(ZulpCommandTest, PanelPictureHasTitleCreditAndSlider) {
  const Result result = Zulp({"--config", "--headless", "--out", "panel.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  render::PixelBuffer panel;
  std::string error;
  ASSERT_TRUE(host::ReadPng((Work() / "panel.png").string(), panel, error)) << error;
  ASSERT_EQ(panel.View().width, 400);
  ASSERT_EQ(panel.View().height, 300);
  // Counts pixels in a rectangle whose borders belong to it. Dark means that the three channels
  // add up to less than 200: black text gives 0, while the grey of the host view gives 3 * 216 =
  // 648 and the slider's bar 100 + 100 + 238 = 438, so neither is counted.
  auto dark = [&](int32 left, int32 top, int32 right, int32 bottom) {
    int count = 0;
    for (int32 y = top; y <= bottom; ++y)
      for (int32 x = left; x <= right; ++x) {
        const uint8* stored = panel.View().Row(y) + x * 4;  // B_RGB32: blue, green, red, alpha
        const rgb_color c = make_color(stored[2], stored[1], stored[0], stored[3]);
        count += c.red + c.green + c.blue < 200;
      }
    return count;
  };
  auto colour = [&](int32 x, int32 y) { return PixelAt(panel.View(), x, y) & 0xffffff; };
  // The text is checked by an amount of dark pixels in the area where it belongs, not by its exact
  // shape, so small differences in how letters are drawn do not matter.
  EXPECT_GT(dark(15, 15, 80, 24), 40) << "the bold title";
  EXPECT_GT(dark(5, 28, 390, 44), 100) << "the credit line";
  EXPECT_EQ(dark(5, 200, 394, 294), 0) << "nothing below the panel";
  EXPECT_EQ(colour(300, 250), 0xd8d8d8u) << "the host view's colour";
  // The bar, in its colour, somewhere on the slider's rows.
  int bar = 0;
  // Only pixels of exactly the bar's colour count, over rows 65 to 109, so the bar may lie
  // anywhere in that band as long as more than 300 pixels of it are there.
  for (int32 y = 65; y < 110; ++y)
    for (int32 x = 15; x < 395; ++x) bar += colour(x, y) == 0x6464eeu;
  EXPECT_GT(bar, 300) << "the slider's bar";
}

}  // namespace
