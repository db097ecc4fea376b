// A list of boxes that keeps its first few in place and goes to the heap only
// beyond them, so that small regions never allocate.
#pragma once

#include "HalfOpenBox.h"

namespace render {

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
  void Swap(BoxList& other);

 private:
  bool Reserve(int32 capacity);
  [[nodiscard]] bool IsInline() const { return fData == fInline; }

  HalfOpenBox fInline[kInlineCapacity];
  HalfOpenBox* fData = fInline;
  int32 fCount = 0;
  int32 fCapacity = kInlineCapacity;
};

}  // namespace render
