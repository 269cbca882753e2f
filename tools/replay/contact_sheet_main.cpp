// quorvane-contact-sheet: shrinks PNG pictures into one labelled grid. Each label is the frame number read
// from the file name (frame-000120.png gives 120). Arguments in, one PNG out; exit 0 on success. With
// --story TRACE it prints the frames that tell the traced run's story instead.
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "replay/contact_sheet.h"
#include "replay/story.h"

namespace {

// Sorts the command line into layout options and paths, then either prints the story frames of a
// trace or builds a sheet. For a sheet, the first path is the output and the rest are pictures,
// which are all read before anything is composed or written. The entries given to the composer
// point into the image vector, which must outlive them without moving. Errors go to standard
// error, and main turns escaped exceptions into the failure status.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: quorvane-contact-sheet [--columns N] [--shrink N] SHEET.png PICTURE.png...\n"
    "       quorvane-contact-sheet --story TRACE\n"
    "Shrinks the pictures (by 2 unless told otherwise) into a grid of N columns (default 4), each labelled with\n"
    "the number in its file name, and writes the grid to SHEET.png.\n"
    "--story prints four frame numbers of the run a quorvane-replay trace records: the title, the playing\n"
    "frame in which an imp the camera sees whole is nearest the player, the contact and the game-over box\n"
    "(-1 for any the run does not have).\n";

int print_story(const std::string& path)
{
    std::ifstream trace(path);
    qv::replay::StoryFrames story;
    std::string error;
    // Fills in the reason the stream cannot give; the short-circuit below then skips
    // pick_story_frames, which otherwise supplies its own text.
    if (!trace) error = "cannot be opened";
    if (!trace || !qv::replay::pick_story_frames(trace, story, error)) {
        std::cerr << "quorvane-contact-sheet: " << path << ": " << error << "\n";
        return EXIT_FAILED;
    }
    std::cout << story.title << " " << story.near << " " << story.contact << " " << story.box << "\n";
    return 0;
}

// The last run of digits in the file name (without folders), without leading zeros.
std::string number_in_name(const std::string& path)
{
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t end = name.find_last_of("0123456789");
    if (end == std::string::npos) {
        return {};
    }
    // Finds the character just before the last run of digits: run2-frame-000120.png yields 000120,
    // then 120. A name without digits has already returned an empty label.
    size_t begin = name.find_last_not_of("0123456789", end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string digits = name.substr(begin, end + 1 - begin);
    size_t first = digits.find_first_not_of('0');
    // A run made up of zeros has no other digit to start from and must still show as 0, the label
    // of frame zero.
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool small_count(const std::string& text, int& value)
{
    constexpr int LIMIT = 64;
    try {
        size_t used = 0;
        value = std::stoi(text, &used);
        // Comparing used with the length rejects trailing text such as 4x, which stoi would read
        // as 4. Text that is no number, or too large for int, throws and ends in the catch. value
        // may have been changed even when the answer is false.
        return used == text.size() && value >= 1 && value <= LIMIT;
    } catch (...) {
        return false;
    }
}

int run(int argc, char** argv)
{
    using namespace qv::replay;
    SheetLayout layout;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--story") {
            // Holds unless exactly one argument follows --story.
            if (i + 2 != argc) {
                std::cerr << "quorvane-contact-sheet: --story takes one trace and nothing else\n" << USAGE;
                return EXIT_USAGE;
            }
            return print_story(argv[i + 1]);
        }
        if (arg == "--columns" || arg == "--shrink") {
            int value = 0;
            if (i + 1 >= argc || !small_count(argv[i + 1], value)) {
                std::cerr << "quorvane-contact-sheet: " << arg << " needs a whole number from 1 to 64\n";
                return EXIT_USAGE;
            }
            (arg == "--columns" ? layout.columns : layout.shrink) = value;
            ++i;
            continue;
        }
        paths.push_back(arg);
    }
    if (paths.size() < 2) {
        std::cerr << "quorvane-contact-sheet: give the sheet's name and at least one picture\n" << USAGE;
        return EXIT_USAGE;
    }
    // Sized once, before the loop takes addresses of its elements; growing the vector later would
    // leave the pointers in entries dangling.
    std::vector<RgbImage> images(paths.size() - 1);
    std::vector<SheetEntry> entries;
    for (size_t i = 1; i < paths.size(); ++i) {
        std::string error;
        if (!read_png_rgb(paths[i], images[i - 1], error)) {
            std::cerr << "quorvane-contact-sheet: " << error << "\n";
            return EXIT_FAILED;
        }
        entries.push_back({&images[i - 1], number_in_name(paths[i])});
    }
    std::string error;
    if (!write_png_rgb(paths[0], compose_contact_sheet(entries, layout), error)) {
        std::cerr << "quorvane-contact-sheet: " << error << "\n";
        return EXIT_FAILED;
    }
    return 0;
}
}  // namespace

// Every failure is a message and status 1, a memory limit included.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the std::exception one, which would also catch bad_alloc,
        // its derived class.
        std::cerr << "quorvane-contact-sheet: not enough memory to go on\n";
    } catch (const std::exception& failure) {
        std::cerr << "quorvane-contact-sheet: " << failure.what() << "\n";
    }
    return EXIT_FAILED;
}
