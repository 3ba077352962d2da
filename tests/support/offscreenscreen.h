#pragma once
// A test program on a screen of a given size: the offscreen platform with one
// screen of width x height (Qt's default offscreen screen is 800 x 800). Call
// before the application object is made, for instance from a static of the
// test file:
//
//     const bool SmallScreen = UseOffscreenScreen(1024, 700);
//
// It leaves another platform (a test run under X on purpose) as it is.
bool UseOffscreenScreen(int width, int height);
