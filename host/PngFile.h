// PNG files in and out, with libpng.
#pragma once

#include "PixelBuffer.h"

#include <string>

namespace host {

// Reads a PNG file into a B_RGB32 buffer. False with a one-line message when
// the file cannot be read, is not a PNG image, or is larger than the layer's
// largest bitmap.
bool ReadPng(const std::string& path, render::PixelBuffer& pixels, std::string& error);

// Writes a surface of any colour space as an RGB PNG file, through a
// temporary file renamed into place, so no half-written file is left.
bool WritePng(const std::string& path, const render::Surface& surface, std::string& error);

}  // namespace host
