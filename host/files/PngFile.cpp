#include "PngFile.h"

#include "Errors.h"
#include "Failure.h"
#include "OneLine.h"
#include "Painter.h"
#include "ReplacementFile.h"
#include "ScreenLimits.h"
#include "StopSignals.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host {
namespace {

// What the write callback needs; a failure is kept here, then libpng is left by png_error.
struct Sink {
  ReplacementFile* file;
  std::string reason;
};

void WriteToSink(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (!sink->file->Write(data, length, sink->reason)) png_error(png, "write failed");
}

void Flush(png_structp) {}

// libpng's own handlers print to stderr: its errors are kept for zulp's one
// line instead (the write's own reason first), and its warnings change nothing written.
[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  if (sink->reason.empty()) sink->reason = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: this frame holds nothing that needs
// destroying between the setjmp and the calls that may jump.
enum class Encoded { Done, Failed, Cancelled };

Encoded Encode(png_structp png, png_infop info, const render::Surface& surface, const render::Surface& band,
               const std::function<bool()>& cancelled) {
  if (setjmp(png_jmpbuf(png))) return Encoded::Failed;
  png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // the bytes of B_RGB24
  for (int32 top = 0; top < surface.height; top += band.height) {
    if (cancelled && cancelled()) return Encoded::Cancelled;
    const int32 rows = std::min(band.height, surface.height - top);
    const render::HalfOpenBox source{0, top, surface.width, top + rows};
    render::CopyPixels(band, {0, 0, surface.width, rows}, band.Box(), surface, source);
    for (int32 row = 0; row < rows; ++row) png_write_row(png, band.Row(row));
  }
  png_write_end(png, info);
  return Encoded::Done;
}

// Blue, green and red to blue, green, red and an opaque fourth byte, in
// place: from the row's end, so that no pixel is written before it is read.
void SpreadToFourBytes(uint8* row, int32 width) {
  for (int32 x = width - 1; x >= 0; --x) {
    const uint8* from = row + size_t(x) * 3;
    uint8* to = row + size_t(x) * 4;
    const uint8 blue = from[0], green = from[1], red = from[2];
    to[0] = blue;
    to[1] = green;
    to[2] = red;
    to[3] = 255;
  }
}

}  // namespace

bool ReadPng(const std::string& path, render::PixelBuffer& pixels, std::string& error) {
  const std::string image = "image '" + path + "'";
  // Non-blocking, so that a FIFO cannot hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + image + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    error = image + (S_ISDIR(status.st_mode) ? " is a folder, not a PNG file" : " is not a regular file");
    return false;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    error = "cannot read " + image + ": " + std::strerror(errno);
    return false;
  }
  png_byte signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    std::fclose(file);
    error = image + " is not a PNG file";
    return false;
  }
  std::rewind(file);

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file)) {
    std::fclose(file);
    error = "cannot read " + image + ": " + png.message;
    return false;
  }
  // The header alone tells the size: a picture beyond the limits is refused before it costs anything.
  if (!FitsScreenLimits(png.width, png.height)) {
    png_image_free(&png);
    std::fclose(file);
    error = image + " " + BeyondScreenLimits(png.width, png.height);
    return false;
  }
  // Three bytes a pixel, so that libpng lays any transparency over black (a
  // format with alpha would keep the colours a transparent pixel happens to
  // hold); each row is then spread to B_RGB32 in place.
  png.format = PNG_FORMAT_BGR;
  if (pixels.Allocate(int32(png.width), int32(png.height), B_RGB32) != B_OK) {
    png_image_free(&png);
    std::fclose(file);
    error = "not enough memory for " + image;
    return false;
  }
  const png_color black = {0, 0, 0};
  const render::Surface& surface = pixels.View();
  const bool read = png_image_finish_read(&png, &black, surface.bits, surface.bytesPerRow, nullptr);
  std::fclose(file);
  if (!read) {
    error = "cannot read " + image + ": " + png.message;
    pixels.Release();
    return false;
  }
  for (int32 row = 0; row < surface.height; ++row) SpreadToFourBytes(surface.Row(row), surface.width);
  return true;
}

bool WritePng(const std::string& path, const render::Surface& surface, std::string& error,
              const std::function<bool()>& cancelled) {
  // A band of rows at a time, converted to RGB: no copy of the whole picture.
  render::PixelBuffer band;
  if (band.Allocate(surface.width, std::min<int32>(surface.height, 32), B_RGB24) != B_OK) {
    error = "not enough memory to write '" + path + "'";
    return false;
  }
  ReplacementFile file;
  Sink sink{&file, {}};
  if (!file.Open(path, ReplacementFile::Access::AsUmaskAllows, sink.reason)) {
    error = "cannot write '" + path + "': " + sink.reason;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, KeepError, IgnoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "not enough memory to write '" + path + "'";
    return false;
  }
  png_set_write_fn(png, &sink, WriteToSink, Flush);
  const Encoded result = Encode(png, info, surface, band.View(), cancelled);
  png_destroy_write_struct(&png, &info);
  switch (result) {
    case Encoded::Cancelled:
      error = "writing '" + path + "' was interrupted";
      return false;
    case Encoded::Failed:
      error = "cannot write '" + path + "': " + sink.reason;
      return false;
    case Encoded::Done:
      break;
  }
  if (!file.Commit(sink.reason)) {
    error = "cannot write '" + path + "': " + sink.reason;
    return false;
  }
  return true;
}

bool WriteOutPicture(const std::string& path, const render::Surface& surface, int& signal) {
  std::string error;
  if (WritePng(path, surface, error, [&signal] { return (signal = StopSignals::Take()) != 0; })) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    std::printf("Wrote %s\n", OneLine((failed ? std::filesystem::path(path) : absolute).string()).c_str());
    return true;
  }
  if (signal) return true;
  Report(error);
  return false;
}

}  // namespace host
