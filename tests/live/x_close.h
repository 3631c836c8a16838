// Kept apart from the tests: the X headers' macros clash with GoogleTest's names.
#pragma once

#include <string>

// Sends the window named `title` the close request its close button sends.
// False if there is no such window.
bool CloseWindow(const std::string& display, const std::string& title);
