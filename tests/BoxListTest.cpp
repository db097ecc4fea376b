#include "BoxList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using render::BoxList;
using render::HalfOpenBox;

// Boxes that tell apart which list they came from and where in it.
std::vector<HalfOpenBox> Numbered(int32 count, int32 tag) {
  std::vector<HalfOpenBox> boxes;
  for (int32 i = 0; i < count; ++i) boxes.push_back({i, tag, i + 1, tag + 1});
  return boxes;
}

void Fill(BoxList& list, const std::vector<HalfOpenBox>& boxes) {
  for (const HalfOpenBox& box : boxes) ASSERT_TRUE(list.Append(box));
}

std::vector<HalfOpenBox> Held(const BoxList& list) { return {list.begin(), list.end()}; }

// Lists within the inline room and beyond it, in every pairing: a swap keeps
// every box, and both lists still grow and copy afterwards.
TEST(BoxListTest, SwapExchangesTheBoxesOfInlineAndHeapListsAlike) {
  constexpr int32 kInline = BoxList::kInlineCapacity;
  const struct {
    int32 first, second;
  } cases[] = {{0, 0}, {3, 5}, {kInline, 1}, {3, 3 * kInline}, {2 * kInline, 0}, {2 * kInline, 5 * kInline}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " and " << c.second << " boxes");
    const std::vector<HalfOpenBox> boxesA = Numbered(c.first, 1), boxesB = Numbered(c.second, 2);
    BoxList a, b;
    Fill(a, boxesA);
    Fill(b, boxesB);

    a.Swap(b);
    EXPECT_EQ(Held(a), boxesB);
    EXPECT_EQ(Held(b), boxesA);

    // Each list's room is still its own: it takes more boxes and copies whole.
    std::vector<HalfOpenBox> moreA = boxesB, moreB = boxesA;
    for (const HalfOpenBox& box : Numbered(2 * kInline, 3)) {
      ASSERT_TRUE(a.Append(box));
      moreA.push_back(box);
    }
    for (const HalfOpenBox& box : Numbered(kInline + 1, 4)) {
      ASSERT_TRUE(b.Append(box));
      moreB.push_back(box);
    }
    EXPECT_EQ(Held(a), moreA);
    EXPECT_EQ(Held(b), moreB);
    const BoxList copy(b);
    EXPECT_EQ(Held(copy), moreB);

    a.Swap(b);  // and back, now that both may be on the heap
    EXPECT_EQ(Held(a), moreB);
    EXPECT_EQ(Held(b), moreA);
  }
}

TEST(BoxListTest, AssignCopiesTheBoxesGivenAndDropsWhatWasHeld) {
  BoxList list;
  Fill(list, Numbered(40, 1));
  const std::vector<HalfOpenBox> few = Numbered(3, 2);
  ASSERT_TRUE(list.Assign(few));
  EXPECT_EQ(Held(list), few);
  const std::vector<HalfOpenBox> many = Numbered(70, 3);
  ASSERT_TRUE(list.Assign(many));
  EXPECT_EQ(Held(list), many);
  ASSERT_TRUE(list.Assign({}));
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
