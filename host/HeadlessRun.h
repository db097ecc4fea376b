// The runs of zulp with no display: the module draws into a window in
// memory on a virtual screen, and what it drew goes to PNG files.
#pragma once

#include "HostSession.h"
#include "Options.h"
#include "PixelBuffer.h"

namespace host {

// What the screen shows: the --image file, or with no display the built-in
// picture, which is painted straight into the virtual screen.
struct ScreenContents {
  render::PixelBuffer pixels;  // --image, B_RGB32; empty without it
};

// Reads --image, if there is one; false with a one-line message.
bool LoadScreenContents(const Options& options, ScreenContents& contents, std::string& error);

// A saving period: returns the process's exit status.
int RunSaverHeadless(const Options& options, HostSession& session, const ScreenContents& contents);

// The preferences window with no display: the panel's 400 x 300 view is
// written to --out, and with --preview-out the preview after --frames N.
int RunConfigHeadless(const Options& options, HostSession& session, const ScreenContents& contents);

// The picture a run with no display writes: --out, else zulp.png (or
// zulp-panel.png for the panel), none when it records frames instead.
[[nodiscard]] std::string HeadlessOutPath(const Options& options);

[[nodiscard]] color_space SpaceForDepth(int depth);

// The part of a surface a rectangle covers, as a surface of its own (no copy).
[[nodiscard]] render::Surface Crop(const render::Surface& surface, BRect rect);

}  // namespace host
