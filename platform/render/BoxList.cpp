/*
 * Keeps an array of boxes that starts in the object's own storage and moves to a malloc block once
 * Reserve has to grow it. fData points at whichever of the two is in use, and comparing it with
 * the inline storage decides how a list grows, swaps and is freed. Assign and Append make room
 * before they write; only Swap can bring a heap list back inline.
 */
#include "BoxList.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace render {

// The member initialisers run first, so Assign starts from an empty inline list.
BoxList::BoxList(const BoxList& other) { *this = other; }

BoxList& BoxList::operator=(const BoxList& other) {
  if (this != &other) Assign(other);
  return *this;
}

bool BoxList::Assign(Boxes boxes) {
  fCount = 0;
  if (boxes.empty()) return true;  // an empty span may hold no address at all
  if (!Reserve(int32(boxes.size()))) return false;
  std::memcpy(fData, boxes.data(), boxes.size_bytes());
  fCount = int32(boxes.size());
  return true;
}

BoxList::~BoxList() {
  if (!IsInline()) std::free(fData);
}

bool BoxList::Reserve(int32 capacity) {
  if (capacity <= fCapacity) return true;
  // Doubles from 16 or more: a request for 40 passes 32 and stops at 64.
  int32 grown = fCapacity;
  while (grown < capacity) grown *= 2;
  void* room = IsInline() ? std::malloc(sizeof(HalfOpenBox) * size_t(grown))
                          : std::realloc(fData, sizeof(HalfOpenBox) * size_t(grown));
  // A refused realloc leaves the old block allocated, and fData still owns it.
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
  // An inline fData points into its own object, so the boxes must change places, not the pointers.
  if (IsInline() && other.IsInline()) {
    alignas(HalfOpenBox) std::byte held[sizeof fInline];
    std::memcpy(held, fData, sizeof(HalfOpenBox) * size_t(fCount));
    std::memcpy(fData, other.fData, sizeof(HalfOpenBox) * size_t(other.fCount));
    std::memcpy(other.fData, held, sizeof(HalfOpenBox) * size_t(fCount));
    std::swap(fCount, other.fCount);
    return;
  }
  if (!IsInline() && !other.IsInline()) {
    std::swap(fData, other.fData);
    std::swap(fCount, other.fCount);
    std::swap(fCapacity, other.fCapacity);
    return;
  }
  // One on the heap, one inline: the heap block goes over, the inline boxes
  // come back into the heap list's own room.
  BoxList& onHeap = IsInline() ? other : *this;
  BoxList& inPlace = IsInline() ? *this : other;
  HalfOpenBox* const block = onHeap.fData;
  const int32 count = onHeap.fCount, capacity = onHeap.fCapacity;
  // The block was saved first, as this drops the heap list's pointer to it.
  onHeap.fData = onHeap.InlineBoxes();
  std::memcpy(onHeap.fData, inPlace.fData, sizeof(HalfOpenBox) * size_t(inPlace.fCount));
  onHeap.fCount = inPlace.fCount;
  onHeap.fCapacity = kInlineCapacity;
  inPlace.fData = block;
  inPlace.fCount = count;
  inPlace.fCapacity = capacity;
}

}  // namespace render
