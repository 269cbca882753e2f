// The window procedure of class "BASE": a close request ends the message loop, mouse movement is recorded.
// WinMain itself is declared by the platform's win32/types.h and defined in winmain.cpp.
#pragma once

#include "win32/types.h"

constexpr int CLIENT_WIDTH = 640;
constexpr int CLIENT_HEIGHT = 480;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
