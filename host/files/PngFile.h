// PNG files in and out, with libpng.
#pragma once

#include "PixelBuffer.h"

#include <functional>
#include <string>

namespace host {

// Reads a PNG file into a B_RGB32 buffer, any transparency laid over black
// as it would show there. False with a one-line message when
// the path is not a regular file, cannot be read, is not a PNG image, or is
// larger than zulp's screen limits (checked before any pixel is decoded).
bool ReadPng(const std::string& path, render::PixelBuffer& pixels, std::string& error);

// Writes a surface of any colour space as an RGB PNG file that replaces the
// path only once it is whole. When `cancelled` answers true (it is asked
// every few rows) the writing stops and nothing is left behind.
bool WritePng(const std::string& path, const render::Surface& surface, std::string& error,
              const std::function<bool()>& cancelled = {});

// A run's --out picture: written as WritePng does, cut short by a stop
// signal (which is then in `signal`), and reported as a user reads it:
// "Wrote PATH" on standard output, or the reason on standard error. False
// only when it failed for another reason than the signal.
bool WriteOutPicture(const std::string& path, const render::Surface& surface, int& signal);

}  // namespace host
