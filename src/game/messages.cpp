// The program's texts, written here in UTF-8 and compiled to code page 932 (this file alone gets
// -fexec-charset=CP932), so the program holds the Shift-JIS bytes the message boxes expect.
#include "game/messages.h"

#include <cstdio>

const char WINDOW_CLASS_NAME[] = "BASE";
const char WINDOW_TITLE[] = "Quorvane 1.4";
const char VERSION_STRING[] = "R1.4";

const char D3D_CREATE_FAILED_TEXT[] = "Direct3D の作成に失敗しました。";
const char D3D_CREATE_FAILED_CAPTION[] = "Base";
const char D3D_INIT_FAILED_TEXT[] = "Direct3D の初期化に失敗しました。";

const char GAME_OVER_FORMAT[] = " イヤァァァァァァァ！！(;ﾟ;Д;ﾟ)\n\n 逃げた時間：%ld 秒 (´人`)\n";
const char GAME_OVER_CAPTION[] = "(ﾟД､ﾟ) GaME oVEr !! (°◇､ﾟ)";
const char INFORMATION_FORMAT[] = " Quorvane  version %s\n by Tessomar\n\n FPS : %d (%d)\n";
const char INFORMATION_CAPTION[] = "NFO";

void format_game_over_text(char* out, size_t size, int32_t seconds_survived)
{
    // %ld takes a long, which is wider than the 32-bit score here.
    std::snprintf(out, size, GAME_OVER_FORMAT, (long)seconds_survived);
}

void format_information_text(char* out, size_t size, uint16_t frames_per_second, uint16_t idle_count)
{
    std::snprintf(out, size, INFORMATION_FORMAT, VERSION_STRING, (int)frames_per_second, (int)idle_count);
}
