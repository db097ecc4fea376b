// The image a capture reads the screen through: mapped in before the server
// fills it, so that neither the server's writes nor this side's reads take
// a fault for each page.
// gtest goes before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "PageFaults.h"
#include "X11Connection.h"
#include "X11ServerImage.h"
#include "XServer.h"

#include <X11/extensions/XShm.h>

#include <cstdlib>
#include <string>

namespace {

TEST(X11ServerImageTest, AnImageForReadingIsInMemoryBeforeTheServerFillsIt) {
  if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_READ in this kernel";
  XServer server;
  ASSERT_TRUE(server.Start(1024, 768, 24));
  server.PaintDesktop();
  setenv("DISPLAY", server.Name().c_str(), 1);
  display::x11::Connection connection;
  std::string error;
  ASSERT_TRUE(connection.Open(error)) << error;
  ASSERT_TRUE(connection.shared) << "the server offers no shared memory";

  // A capture's band: a megabyte of whole rows.
  display::x11::ServerImage image;
  ASSERT_TRUE(image.Make(connection, connection.visual, connection.depth, 1024, 256, true));
  ASSERT_TRUE(image.IsShared());
  const XImage* pixels = image.Image();
  const size_t length = size_t(pixels->bytes_per_line) * size_t(pixels->height);
  const WholePages pages = WholePagesIn(pixels->data, length);
  const size_t count = pages.length / PageSize();
  EXPECT_EQ(CountResident(pages.start, pages.length), 0u) << "a fresh segment has no page in memory";

  image.MapPagesInForReading();
  EXPECT_EQ(CountResident(pages.start, pages.length), count);
  ASSERT_TRUE(XShmGetImage(connection.display, server.Root(), image.Image(), 0, 0, AllPlanes));
  // (A few faults may be the runtime's own, a sanitizer's say: far fewer than one a page.)
  EXPECT_LT(FaultsReading(pages.start, pages.length), long(count / 50)) << "reading the screen's pixels";
}

}  // namespace
