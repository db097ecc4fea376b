#include "KeyTable.h"

#include "InterfaceDefs.h"

namespace display {
namespace {

struct KeyName {
  uint32 keysym;  // as in the X11 protocol's keysymdef.h, which xkbcommon shares
  char code;
};

constexpr KeyName kKeys[] = {
    {0xff51, B_LEFT_ARROW},  {0xff52, B_UP_ARROW},    {0xff53, B_RIGHT_ARROW}, {0xff54, B_DOWN_ARROW},
    {0xff50, B_HOME},        {0xff57, B_END},         {0xff55, B_PAGE_UP},     {0xff56, B_PAGE_DOWN},
    // The same keys on the keypad with Num Lock off.
    {0xff96, B_LEFT_ARROW},  {0xff97, B_UP_ARROW},    {0xff98, B_RIGHT_ARROW}, {0xff99, B_DOWN_ARROW},
    {0xff95, B_HOME},        {0xff9c, B_END},         {0xff9a, B_PAGE_UP},     {0xff9b, B_PAGE_DOWN},
    {0xff1b, B_ESCAPE},      {0xff0d, B_RETURN},      {0xff8d, B_RETURN},      {0xff08, B_BACKSPACE},
    {0xffff, B_DELETE},      {0xff09, B_TAB},
    {0xfe20, B_TAB},  // ISO_Left_Tab: Tab with Shift held
};

}  // namespace

char SpecialKeyOf(uint32 keysym) {
  for (const KeyName& key : kKeys) {
    if (key.keysym == keysym) return key.code;
  }
  return 0;
}

}  // namespace display
