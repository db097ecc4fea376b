// An image in a visual's format that the server can take: in shared memory
// (MIT-SHM) where the server offers it, in client memory otherwise.
#pragma once

#include "PagePopulator.h"
#include "Surface.h"
#include "X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <optional>

namespace display::x11 {

class ServerImage {
 public:
  ServerImage() = default;
  ServerImage(const ServerImage&) = delete;
  ServerImage& operator=(const ServerImage&) = delete;
  ~ServerImage() { Release(true); }

  // False when no image of that size can be had in either memory.
  bool Make(Connection& connection, Visual* visual, int depth, int32 width, int32 height, bool shared);
  // With `serverAnswers` false, the server is not told that shared memory
  // goes (that would wait for it); it lets go of it with the connection.
  void Release(bool serverAnswers);

  [[nodiscard]] XImage* Image() const { return fImage; }
  [[nodiscard]] bool IsShared() const { return fShared; }
  [[nodiscard]] render::Surface AsSurface(color_space space) const;
  // Maps the image's pages in on threads of their own, for an image that
  // is written a little at a time: each page would otherwise fault in when
  // the writing first reaches it.
  void MapPagesIn();
  // Maps a shared image's pages in now, for one that the server fills and
  // this side only reads: the server's writes find them in place, and the
  // first reads take no fault, a page at a time.
  void MapPagesInForReading();

 private:
  ::Display* fDisplay = nullptr;
  XImage* fImage = nullptr;
  XShmSegmentInfo fSegment{};
  bool fShared = false;
  std::optional<PagePopulator> fPopulator;  // stopped before the memory goes
};

}  // namespace display::x11
