// Tests of the key that ends the wait of a window the program holds alone.

#include "console_win32.h"

#include <gtest/gtest.h>

namespace upcheat {
namespace {

INPUT_RECORD Key(WORD key, bool down) {
  INPUT_RECORD event = {};
  event.EventType = KEY_EVENT;
  event.Event.KeyEvent.bKeyDown = down;
  event.Event.KeyEvent.wRepeatCount = 1;
  event.Event.KeyEvent.wVirtualKeyCode = key;
  return event;
}

// A key pressed ends it; a key let go (the answer's Enter), a modifier
// alone (Alt on the way to Alt-Tab) or the mouse does not.
TEST(WindowWaitTest, KeyThatEndsIt) {
  struct Case {
    INPUT_RECORD event;
    bool ends;
  } cases[] = {
      {Key('Q', true), true},         {Key(VK_RETURN, true), true},
      {Key(VK_ESCAPE, true), true},   {Key(VK_SPACE, true), true},
      {Key(VK_RETURN, false), false}, {Key('Q', false), false},
      {Key(VK_SHIFT, true), false},   {Key(VK_CONTROL, true), false},
      {Key(VK_MENU, true), false},    {Key(VK_LWIN, true), false},
      {Key(VK_CAPITAL, true), false}, {Key(VK_NUMLOCK, true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndsWait(c.event), c.ends)
        << c.event.Event.KeyEvent.wVirtualKeyCode
        << (c.event.Event.KeyEvent.bKeyDown ? " down" : " up");
  }
  INPUT_RECORD click = {};
  click.EventType = MOUSE_EVENT;
  click.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  EXPECT_FALSE(EndsWait(click));
  INPUT_RECORD focus = {};
  focus.EventType = FOCUS_EVENT;
  EXPECT_FALSE(EndsWait(focus));
}

}  // namespace
}  // namespace upcheat
