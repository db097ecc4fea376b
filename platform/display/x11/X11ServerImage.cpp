/*
 * Builds an XImage to draw in, first in a System V segment that client and server both attach,
 * then in zeroed client memory when sharing was not asked for or failed. Make releases any earlier
 * image first, so one object can be remade at another size. fShared records which memory was taken
 * and decides how Release gives it back. Release also stops the page populator before the pages
 * go.
 */
#include "X11ServerImage.h"

#include "X11Visual.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstdlib>

namespace display::x11 {

bool ServerImage::Make(Connection& connection, Visual* visual, int depth, int32 width, int32 height, bool shared) {
  Release(true);
  ::Display* display = connection.display;
  fDisplay = display;
  if (shared) {
    fImage = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &fSegment, unsigned(width),
                             unsigned(height));
    if (fImage != nullptr) {
      fSegment.shmid = shmget(IPC_PRIVATE, size_t(fImage->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
      if (fSegment.shmid >= 0) {
        fSegment.shmaddr = fImage->data = static_cast<char*>(shmat(fSegment.shmid, nullptr, 0));
        fSegment.readOnly = False;
        // A refused attach arrives later as an X error, so the field is cleared here and judged
        // only after XSync.
        connection.error = 0;
        const bool attached = fSegment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &fSegment);
        XSync(display, False);
        // Marked for removal now: it goes when both sides have detached.
        shmctl(fSegment.shmid, IPC_RMID, nullptr);
        if (attached && connection.error == 0) {
          fShared = true;
          return true;
        }
        if (fSegment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(fSegment.shmaddr);
      }
      // XDestroyImage would pass this pointer to free, and a shmat address never came from malloc.
      fImage->data = nullptr;
      XDestroyImage(fImage);
      fImage = nullptr;
    }
  }
  // Plain client memory: a remote display, or a server without MIT-SHM.
  const int bits = BitsPerPixel(display, depth);
  if (bits == 0) return false;
  // Rounds each row up to the 32-bit padding given to XCreateImage: 5 pixels of 24 bits take 15
  // bytes, stored as 16.
  const int rowBytes = (width * bits / 8 + 3) / 4 * 4;
  char* data = static_cast<char*>(std::calloc(size_t(rowBytes) * size_t(height), 1));
  if (data == nullptr) return false;
  fImage = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, data, unsigned(width), unsigned(height), 32,
                        rowBytes);
  // Once created, the image owns the buffer; only a failure leaves it to be freed here.
  if (fImage == nullptr) std::free(data);
  return fImage != nullptr;
}

void ServerImage::MapPagesIn() {
  if (fImage != nullptr) fPopulator.emplace(fImage->data, size_t(fImage->bytes_per_line) * size_t(fImage->height));
}

void ServerImage::MapPagesInForReading() {
  // Advice: a kernel before Linux 5.14 refuses it, and the pages fault in as they did.
  if (fShared) madvise(fImage->data, size_t(fImage->bytes_per_line) * size_t(fImage->height), MADV_POPULATE_READ);
}

void ServerImage::Release(bool serverAnswers) {
  fPopulator.reset();
  if (fImage == nullptr) return;
  if (fShared) {
    if (serverAnswers) {
      XShmDetach(fDisplay, &fSegment);
      XSync(fDisplay, False);
    }
    shmdt(fSegment.shmaddr);
    fImage->data = nullptr;
  }
  XDestroyImage(fImage);  // frees client memory
  fImage = nullptr;
  fShared = false;
}

render::Surface ServerImage::AsSurface(color_space space) const {
  if (fImage == nullptr) return {};
  return {reinterpret_cast<uint8*>(fImage->data), fImage->bytes_per_line, fImage->width, fImage->height, space};
}

}  // namespace display::x11
