// A floor client's frame: the square of a disc of the given radius, moved
// 2 pixels right and 1 down a frame and bounced off the screen's edges,
// written once a frame into a 32-bit image the size of the screen (the
// picture inside the disc, black around it and where the square was).
// With `passes`, the square is made in the three passes zulp's module
// makes it in, each as plain as it can be: the snapshot's square
// copied into a scratch square, a mask pass over all of it (the background
// wherever the mask holds it), and the scratch square copied into the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace floor_client {

// Half-open on the right and the bottom; empty when it covers nothing.
struct ChangedBox {
  int left = 0, top = 0, right = 0, bottom = 0;

  [[nodiscard]] bool IsEmpty() const { return right <= left || bottom <= top; }
  void Add(const ChangedBox& other);
  void Clear() { *this = ChangedBox{}; }
};

class FloorSquare {
 public:
  FloorSquare(int width, int height, int radius, bool passes);

  [[nodiscard]] bool Fits() const { return fSide <= fWidth && fSide <= fHeight; }
  // One frame into the image (`rowBytes` apart); returns the box it changed.
  ChangedBox Step(uint8_t* image, size_t rowBytes);

 private:
  int fWidth, fHeight, fRadius, fSide;
  bool fPasses;
  int fLeft, fTop, fDx = 2, fDy = 1;
  std::vector<uint32_t> fPicture;  // what the disc shows, the screen's size
  std::vector<int> fHalf;          // each row's half-width of the disc
  std::vector<uint32_t> fScratch, fMask;
};

}  // namespace floor_client
