// Kept apart from the tests: the X headers' macros clash with GoogleTest's names.
#pragma once

#include <string>

// The window whose name begins with `title` is found among the screen's
// top-level windows. Each call is false if there is no such window.

// Sends it the close request its close button sends.
bool CloseWindow(const std::string& display, const std::string& title);

// Sends it a key press and release, as the keyboard does (`key` an X keysym
// name such as "Escape", "q", "F12"; `control` and `alt` held with it).
bool PressKey(const std::string& display, const std::string& title, const std::string& key, bool control = false,
              bool alt = false);

// Its size on the screen and its full name.
bool WindowInfo(const std::string& display, const std::string& title, int& width, int& height, std::string& name);
