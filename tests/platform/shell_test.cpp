/*
 * Tests the drag-and-drop calls of the Win32 layer: a drop built from file names answers count,
 * length and name queries, and a window accepts drops only between turning the flag on and off.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

TEST(DroppedFiles, QueryGivesCountLengthsAndTruncatedNames) {
  HDROP drop = Win32Layer::CreateDrop({"/tmp/first.htm", "/tmp/a much longer second name.htm"});
  // Index 0xFFFFFFFF asks for the count; a null buffer asks for a name's length without its
  // terminator, so the 34-byte second name gives 34.
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 34u);
  char buffer[260];
  ASSERT_EQ(DragQueryFileA(drop, 0, buffer, sizeof buffer), 14u);
  EXPECT_EQ(std::string(buffer), "/tmp/first.htm");
  char small[6];
  // A 6-byte buffer takes 5 characters and the terminator.
  ASSERT_EQ(DragQueryFileA(drop, 0, small, sizeof small), 5u);  // cut, still terminated
  EXPECT_EQ(std::string(small), "/tmp/");
  EXPECT_EQ(DragQueryFileA(drop, 2, buffer, sizeof buffer), 0u);
  DragFinish(drop);
  EXPECT_EQ(DragQueryFileA(nullptr, 0, buffer, sizeof buffer), 0u);
}

TEST(DroppedFiles, WindowsAcceptDropsOnlyWhileTurnedOn) {
  HWND window = reinterpret_cast<HWND>(0x1000);
  EXPECT_FALSE(Win32Layer::AcceptsDroppedFiles(window));
  DragAcceptFiles(window, TRUE);
  EXPECT_TRUE(Win32Layer::AcceptsDroppedFiles(window));
  EXPECT_FALSE(Win32Layer::AcceptsDroppedFiles(reinterpret_cast<HWND>(0x2000)));
  DragAcceptFiles(window, FALSE);
  EXPECT_FALSE(Win32Layer::AcceptsDroppedFiles(window));
}
