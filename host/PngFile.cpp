/*
 * Moves whole pictures between PNG files and pixel buffers through libpng's simplified API.
 * Reading goes from signature to header, size limit, allocation and decoding, so a foreign or
 * oversized file is turned down before pixel memory is taken. Writing converts the surface to
 * 24-bit rows first, then encodes them under a temporary name.
 */
#include "PngFile.h"

#include "Errors.h"
#include "Painter.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

bool ReadPng(const std::string& path, render::PixelBuffer& pixels, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read image '" + path + "': " + std::strerror(errno);
    return false;
  }
  // The signature is read through a handle of its own; libpng then opens the path again and starts
  // at the first byte.
  png_byte signature[8] = {};
  const size_t got = std::fread(signature, 1, sizeof signature, file);
  std::fclose(file);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = "image '" + path + "' is not a PNG file";
    return false;
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read image '" + path + "': " + image.message;
    return false;
  }
  // The header holds unsigned 32-bit sizes, so the limit must come before the casts to int32.
  // libpng frees its state when one of its own calls fails; the returns between the two calls must
  // do it themselves.
  if (image.width > uint32(render::PixelBuffer::kMaxDimension) ||
      image.height > uint32(render::PixelBuffer::kMaxDimension)) {
    png_image_free(&image);
    error = "image '" + path + "' is larger than 16384 pixels a side";
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // the bytes of B_RGB32
  if (pixels.Allocate(int32(image.width), int32(image.height), B_RGB32) != B_OK) {
    png_image_free(&image);
    error = "not enough memory for image '" + path + "'";
    return false;
  }
  const png_color black = {0, 0, 0};
  // The stride counts components, one byte each in this format, so bytesPerRow fits. Decoding can
  // fail halfway, hence the release.
  if (!png_image_finish_read(&image, &black, pixels.View().bits, pixels.View().bytesPerRow, nullptr)) {
    error = "cannot read image '" + path + "': " + image.message;
    pixels.Release();
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const render::Surface& surface, std::string& error) {
  render::PixelBuffer rgb;
  if (rgb.Allocate(surface.width, surface.height, B_RGB24) != B_OK) {
    error = "not enough memory to write '" + path + "'";
    return false;
  }
  render::CopyPixels(rgb.View(), surface.Box(), surface.Box(), surface, surface.Box());

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(surface.width);
  image.height = png_uint_32(surface.height);
  image.format = PNG_FORMAT_BGR;  // the bytes of B_RGB24
  // Beside the target, so that the rename stays within one folder; the process id keeps two
  // processes apart.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, rgb.View().bits, rgb.View().bytesPerRow, nullptr)) {
    error = "cannot write '" + path + "': " + image.message;
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace host
