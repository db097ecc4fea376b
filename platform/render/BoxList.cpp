#include "BoxList.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace render {

BoxList::BoxList(const BoxList& other) { *this = other; }

BoxList& BoxList::operator=(const BoxList& other) {
  if (this == &other) return *this;
  fCount = 0;
  if (Reserve(other.fCount)) {
    std::memcpy(fData, other.fData, sizeof(HalfOpenBox) * size_t(other.fCount));
    fCount = other.fCount;
  }
  return *this;
}

BoxList::~BoxList() {
  if (!IsInline()) std::free(fData);
}

bool BoxList::Reserve(int32 capacity) {
  if (capacity <= fCapacity) return true;
  int32 grown = fCapacity;
  while (grown < capacity) grown *= 2;
  void* room = IsInline() ? std::malloc(sizeof(HalfOpenBox) * size_t(grown))
                          : std::realloc(fData, sizeof(HalfOpenBox) * size_t(grown));
  if (room == nullptr) return false;
  if (IsInline()) std::memcpy(room, fInline, sizeof(HalfOpenBox) * size_t(fCount));
  fData = static_cast<HalfOpenBox*>(room);
  fCapacity = grown;
  return true;
}

bool BoxList::Append(const HalfOpenBox& box) {
  if (fCount == fCapacity && !Reserve(fCount + 1)) return false;
  fData[fCount++] = box;
  return true;
}

void BoxList::Swap(BoxList& other) {
  if (!IsInline() && !other.IsInline()) {
    std::swap(fData, other.fData);
    std::swap(fCount, other.fCount);
    std::swap(fCapacity, other.fCapacity);
    return;
  }
  BoxList held(other);
  other = *this;
  *this = held;
}

}  // namespace render
