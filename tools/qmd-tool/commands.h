// The subcommands of qmd-tool, each a thin main over the texture library: arguments after the command name
// in, an exit status out (0 success, 1 a file failed, 2 a usage error).
#pragma once

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int run_info(int argc, char** argv);
int run_decode(int argc, char** argv);
int run_load(int argc, char** argv);
int run_check(int argc, char** argv);
// Writes the game's fifteen texture files into a folder (make_assets.cpp).
int run_make_assets(int argc, char** argv);
