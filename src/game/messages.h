// The program's own texts: window and class names and the four message boxes. Code-page-932 byte strings (the
// one source file that holds them is compiled to that charset), shown through the ANSI message box.
#pragma once

#include <cstddef>
#include <cstdint>

extern const char WINDOW_CLASS_NAME[];  // "BASE"
extern const char WINDOW_TITLE[];       // "Quorvane 1.4", also the device-failure caption
extern const char VERSION_STRING[];     // "R1.4"

extern const char D3D_CREATE_FAILED_TEXT[];
extern const char D3D_CREATE_FAILED_CAPTION[];  // "Base"
extern const char D3D_INIT_FAILED_TEXT[];

extern const char GAME_OVER_FORMAT[];  // one %ld: the seconds survived
extern const char GAME_OVER_CAPTION[];
extern const char INFORMATION_FORMAT[];  // %s version, %d frames per second, %d idle measure
extern const char INFORMATION_CAPTION[];

// The frame's text buffer; the longest text (a game-over box with the lowest score) is 70 bytes.
constexpr size_t MESSAGE_BUFFER_SIZE = 100;

// Both always end in a terminating zero within size bytes.
void format_game_over_text(char* out, size_t size, int32_t seconds_survived);
void format_information_text(char* out, size_t size, uint16_t frames_per_second, uint16_t idle_count);
