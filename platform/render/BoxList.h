// A list of boxes that keeps its first few in place and goes to the heap only
// beyond them, so that small regions never allocate.
#pragma once

#include "HalfOpenBox.h"

#include <cstddef>
#include <span>

namespace render {

// The boxes of a list, or a single box, as an operand.
using Boxes = std::span<const HalfOpenBox>;

class BoxList {
 public:
  static constexpr int32 kInlineCapacity = 16;

  BoxList() = default;
  BoxList(const BoxList& other);
  BoxList& operator=(const BoxList& other);
  ~BoxList();

  [[nodiscard]] int32 Count() const { return fCount; }
  [[nodiscard]] bool IsEmpty() const { return fCount == 0; }
  [[nodiscard]] const HalfOpenBox& operator[](int32 index) const { return fData[index]; }
  [[nodiscard]] HalfOpenBox& operator[](int32 index) { return fData[index]; }
  [[nodiscard]] const HalfOpenBox* begin() const { return fData; }
  [[nodiscard]] const HalfOpenBox* end() const { return fData + fCount; }

  void Clear() { fCount = 0; }
  // False when the heap refused more room; the box is then not added.
  bool Append(const HalfOpenBox& box);
  // The list becomes a copy of the boxes; false, and empty, when the heap
  // refused the room.
  bool Assign(Boxes boxes);
  // Never allocates: a heap block changes hands, inline boxes are copied.
  void Swap(BoxList& other);

 private:
  bool Reserve(int32 capacity);
  [[nodiscard]] HalfOpenBox* InlineBoxes() { return reinterpret_cast<HalfOpenBox*>(fInline); }
  [[nodiscard]] bool IsInline() const { return fData == reinterpret_cast<const HalfOpenBox*>(fInline); }

  // Raw room, so that a list on the stack costs nothing until it holds boxes.
  alignas(HalfOpenBox) std::byte fInline[sizeof(HalfOpenBox) * kInlineCapacity];
  HalfOpenBox* fData = InlineBoxes();
  int32 fCount = 0;
  int32 fCapacity = kInlineCapacity;
};

}  // namespace render
