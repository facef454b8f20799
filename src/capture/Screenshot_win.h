#pragma once
// Runs on the user-interface thread (it repaints the window and initialises COM for itself).
// Windows only.
//
// Saves the client area of a window, all child windows included, as a PNG file. The pixels
// are taken from the screen, so the file holds exactly what the user sees, overlapping windows
// included. Every failure comes back as the user's message, naming the step that failed.

#include <windows.h>

#include <string>

namespace zivra {

bool captureWindowPng(HWND window, const std::wstring& path, std::wstring& message);

}  // namespace zivra
