// The settings file: inih reads it line by line from memory (the bytes were read once, bounded, from a regular
// file opened without blocking), each entry checked against its range; the writer puts the whole commented file
// into a temporary file beside it and renames that over it, so a reader never sees half a file.
#include "launch/settings.h"

#include <fcntl.h>
#include <ini.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "system/environment.h"
#include "system/output_file.h"

namespace qv::launch {

using platform::GAME_KEY_COUNT;
using platform::GAME_KEYS;

namespace {

constexpr const char* FOLDER_NAME = "quorvane";
constexpr const char* FILE_NAME = "quorvane.conf";
constexpr const char* DEFAULT_CONFIG_HOME = ".config";
constexpr mode_t FOLDER_MODE = 0700;  // the XDG rule for folders it makes
// Used when there is no file to replace yet; otherwise save_settings carries over the old file's
// permissions.
constexpr mode_t NEW_FILE_MODE = 0644;

constexpr int MIN_CLIENT_WIDTH = 160;  // the window's own minimum: a quarter of the game's size
constexpr int MIN_CLIENT_HEIGHT = 120;
constexpr int MAX_CLIENT_SIDE = 16384;
// 1048576 pixels to either side of zero; positions may be negative, as on_entry passes this limit
// with both signs.
constexpr int MAX_POSITION = 1 << 20;
// These two limits also stand as plain numbers in parse_launch_options and in the texts of both
// the help and the settings file, so a change has to be made in all of them.
constexpr int MAX_RENDER_SCALE = 4;
constexpr int MAX_THREADS = 256;
constexpr size_t MAX_LINE_LENGTH = INI_MAX_LINE - 2;  // inih's buffer holds the newline and a terminator

// A whole number in [low, high], optionally signed; false for anything else.
bool whole_number(const std::string& text, int low, int high, int& out)
{
    if (text.empty()) return false;
    // Only a minus sign is allowed for, so "+5" fails the digit test below, and a lone "-" is
    // refused because nothing follows it.
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    // With every character checked beforehand, strtol can neither skip spaces nor stop early,
    // which is why it gets no end pointer.
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < low || value > high) return false;
    out = (int)value;
    return true;
}

// Compares without regard to case, so "Yes" and "ON" work. Each return uses the comma operator to
// set out first and then give true; for an unknown word out is left alone.
bool yes_no(const std::string& text, bool& out)
{
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (strcasecmp(text.c_str(), yes) == 0) return out = true, true;
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (strcasecmp(text.c_str(), no) == 0) return out = false, true;
    }
    return false;
}

// Words split at spaces and commas.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            // The test skips empty words, so "W,  Up" with its run of separators gives just "W"
            // and "Up".
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it to push it out.
    if (!word.empty()) out.push_back(word);
    return out;
}

// What the parser passes to inih: the text, where the reader stands, and what was found.
struct ParseState {
    // Borrowed from parse_settings, whose text has to live as long as the parse runs.
    const std::string* text = nullptr;
    size_t offset = 0;
    int line = 0;              // the line the reader last handed over
    Settings settings;
    int first_problem_line = 0;
    std::string first_problem;
    // Counts each refused entry, while the two fields above describe the first one alone.
    int problems = 0;
};

// inih's reader over memory, one line per call (as fgets gives them), counting lines for the problems.
char* read_line(char* str, int num, void* stream)
{
    auto& s = *static_cast<ParseState*>(stream);
    const std::string& text = *s.text;
    // A null pointer tells inih that the input has ended, as it does with fgets.
    if (s.offset >= text.size() || num <= 1) return nullptr;
    size_t n = 0;
    // The n + 1 keeps one place free for the terminator.
    while (s.offset < text.size() && n + 1 < (size_t)num) {
        const char c = text[s.offset++];
        str[n++] = c;
        if (c == '\n') break;
    }
    str[n] = '\0';
    // A line counts once its newline or the end of the text has been handed over, so a line given
    // out in several pieces would still count as one.
    if (n > 0 && (str[n - 1] == '\n' || s.offset >= text.size())) ++s.line;
    return str;
}

// Keeps the line and the text of the first problem and merely counts the later ones, from which
// parse_settings makes its "and N more".
void note(ParseState& s, const std::string& what)
{
    if (s.problems++ == 0) {
        s.first_problem_line = s.line;
        s.first_problem = what;
    }
}

// One entry; false (an error for inih) when it is not one we know or its value is out of range.
int on_entry(void* user, const char* section_c, const char* name_c, const char* value_c)
{
    // inih calls this for each name = value line. Returning 0 marks the line as an error, and
    // ini_parse_stream reports the first such line as its result; parse_settings then compares it
    // with the line noted here.
    auto& s = *static_cast<ParseState*>(user);
    const std::string section = section_c, name = name_c, value = value_c;
    Settings& out = s.settings;
    int number = 0;
    bool flag = false;
    auto bad = [&](const std::string& expected) {
        note(s, name + " = " + value + ": " + expected);
        return 0;
    };
    // A known section with an unknown name falls out of its branch and reaches the note at the
    // end, just as an unknown section does.
    if (section == "window") {
        if (name == "width" || name == "height") {
            const int low = name == "width" ? MIN_CLIENT_WIDTH : MIN_CLIENT_HEIGHT;
            if (value.empty()) return 1;  // the size from the window scale
            if (!whole_number(value, low, MAX_CLIENT_SIDE, number)) {
                return bad("not a whole number from " + std::to_string(low) + " to " + std::to_string(MAX_CLIENT_SIDE));
            }
            (name == "width" ? out.width : out.height) = number;
            return 1;
        }
        if (name == "x" || name == "y") {
            if (value.empty()) return 1;  // the desktop places the window
            if (!whole_number(value, -MAX_POSITION, MAX_POSITION, number)) return bad("not a position on the desktop");
            (name == "x" ? out.x : out.y) = number;
            return 1;
        }
        if (name == "fullscreen") {
            if (!yes_no(value, flag)) return bad("not yes or no");
            out.fullscreen = flag;
            return 1;
        }
        if (name == "scaling") {
            // Compared exactly, unlike yes or no: "Smooth" is refused.
            if (value == "smooth") out.scaling = platform::ScalingFilter::Smooth;
            else if (value == "integer") out.scaling = platform::ScalingFilter::Integer;
            else return bad("not smooth or integer");
            return 1;
        }
    } else if (section == "rendering") {
        if (name == "render-scale" || name == "threads") {
            const int high = name == "threads" ? MAX_THREADS : MAX_RENDER_SCALE;
            // A stored 0 is not the same as no entry: apply_settings passes the 0 on as "auto",
            // whereas an absent entry leaves the option's own default in place.
            if (value == "auto") number = 0;
            else if (!whole_number(value, 1, high, number)) return bad("not 1 to " + std::to_string(high) + " or auto");
            (name == "threads" ? out.threads : out.render_scale) = number;
            return 1;
        }
    } else if (section == "keys") {
        for (int g = 0; g < GAME_KEY_COUNT; ++g) {
            if (name != GAME_KEYS[g].name) continue;
            // The codes are gathered here and stored only once every word has passed. One wrong
            // word therefore drops the whole entry, and the key goes back to its defaults instead
            // of getting half a list.
            std::vector<int> codes;
            for (const std::string& word : words(value)) {
                const int code = platform::key_code_for_name(word);
                if (code == 0) return bad("'" + word + "' is not a key name");
                const std::string reserved = platform::reserved_key_reason(code);
                if (!reserved.empty()) return bad(reserved + " and cannot be bound");
                codes.push_back(code);
            }
            // An empty value stores an empty list, which means no extra keys; without an entry the
            // defaults apply.
            out.keys[g] = codes;
            return 1;
        }
    }
    // Reached when no branch above knew the name.
    note(s, "[" + section + "] " + name + " is not a setting");
    return 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result is never empty for
// make_folders or open.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Makes `folder` and every missing parent.
bool make_folders(const std::string& folder, std::string& error)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        error = folder + " is not a folder";
        return false;
    }
    // Parents are made first. If only /h exists, /h/.config/quorvane recurses up to /h, then makes
    // .config and after it quorvane. "/" and "." are their own parents, and the comparison ends
    // the recursion there.
    const std::string parent = folder_of(folder);
    if (parent != folder && !make_folders(parent, error)) return false;
    // EEXIST is accepted because another process may have made the folder between the stat above
    // and this call.
    if (::mkdir(folder.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Turns the stored 0 back into the word on_entry reads. The fallback stands in for an unset value,
// so an unset thread count is written as "auto" and an unset render scale as "1".
std::string number_or_auto(const std::optional<int>& value, int fallback)
{
    const int v = value.value_or(fallback);
    return v == 0 ? std::string("auto") : std::to_string(v);
}

}  // namespace

// The rows follow the order of GAME_KEYS, so reordering that table means reordering this one. An
// index outside the table gives an empty list.
std::vector<int> default_keys(int game_key_index)
{
    static const std::vector<int> DEFAULTS[GAME_KEY_COUNT] = {{'W'}, {'S'}, {'A'}, {'D'}, {' '}, {}, {}};
    return game_key_index >= 0 && game_key_index < GAME_KEY_COUNT ? DEFAULTS[game_key_index] : std::vector<int>{};
}

std::string settings_file_path()
{
    std::string base = platform::environment_value("XDG_CONFIG_HOME");
    // The XDG rules have a relative path ignored, so it is treated like an unset variable.
    if (base.empty() || base[0] != '/') {
        const std::string home = platform::home_folder();
        // Without a home folder the path is empty, which save_settings refuses with a message of
        // its own.
        if (home.empty()) return "";
        base = home + "/" + DEFAULT_CONFIG_HOME;
    }
    return base + "/" + FOLDER_NAME + "/" + FILE_NAME;
}

// Checks the text for what inih could not handle properly, lets inih run it through read_line and
// on_entry, then sorts the outcome into three: all read, the whole file ignored, or wrong entries
// left out with the rest kept.
SettingsLoad parse_settings(const std::string& text, const std::string& where)
{
    SettingsLoad load;
    // inih works on C strings, which a zero byte would cut short.
    if (text.find('\0') != std::string::npos) {
        load.state = SettingsState::Faulty;
        load.problem = "settings file " + where + " holds binary data; it is ignored";
        return load;
    }
    // inih reads a line in pieces of its buffer's size, which would count lines differently from us.
    int line = 1;
    size_t start = 0;
    // The loop runs one step past the last character, so a final line without a newline is
    // measured too.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        if (i - start > MAX_LINE_LENGTH) {
            load.state = SettingsState::Faulty;
            load.problem = "settings file " + where + ", line " + std::to_string(line) + " is longer than " +
                           std::to_string(MAX_LINE_LENGTH) + " characters; the file is ignored and left as it is";
            return load;
        }
        ++line;
        start = i + 1;
    }
    ParseState s;
    s.text = &text;
    const int result = ini_parse_stream(read_line, &s, on_entry, &s);
    if (result == 0) {
        load.state = SettingsState::Read;
        load.settings = s.settings;
        return load;
    }
    load.state = SettingsState::Faulty;
    if (result > 0 && (s.problems == 0 || result < s.first_problem_line)) {
        load.problem = "settings file " + where + ", line " + std::to_string(result) +
                       ": not a [section] or a name = value line; the file is ignored and left as it is";
        return load;
    }
    if (result < 0) {
        load.problem = "settings file " + where + " cannot be read (out of memory); it is ignored";
        return load;
    }
    // Entries that are wrong are left out, the others stand.
    load.settings = s.settings;
    // Three bad entries name the first and add "(and 2 more)".
    load.problem = "settings file " + where + ", line " + std::to_string(s.first_problem_line) + ": " +
                   s.first_problem + (s.problems > 1 ? " (and " + std::to_string(s.problems - 1) + " more)" : "") +
                   "; left out, and the file is left as it is";
    return load;
}

SettingsLoad load_settings(const std::string& path)
{
    SettingsLoad load;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe, and
    // O_NOCTTY keeps a terminal from becoming the controlling one; the file type is checked after
    // the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Also covers the empty path from settings_file_path, for which open reports ENOENT. The
        // state then keeps its default and no problem is told.
        if (errno == ENOENT) return load;  // no file yet
        load.state = SettingsState::Faulty;
        load.problem = "settings file " + path + " cannot be opened: " + std::strerror(errno) + "; it is ignored";
        return load;
    }
    struct stat info {};
    std::string text;
    std::string why;
    // Asking the open descriptor, not the path, means the type and size belong to the very file
    // that is read below, even if the name is given to another file meanwhile.
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
    } else if ((uint64_t)info.st_size > SETTINGS_MAX_BYTES) {
        why = "it is larger than " + std::to_string(SETTINGS_MAX_BYTES / 1024) + " KiB";
    } else {
        // One byte more than allowed tells a file that grew since fstat.
        text.resize(SETTINGS_MAX_BYTES + 1);
        size_t got = 0;
        // read may return less than was asked for, so it is repeated until the end of the file, an
        // error or a full buffer.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            got += (size_t)n;
        }
        // Filling the extra byte shows that the limit was passed; a read error found earlier keeps
        // its own message.
        if (why.empty() && got > SETTINGS_MAX_BYTES) why = "it is larger than 64 KiB";
        // Cuts off the unused zero bytes of the buffer, which parse_settings would otherwise take
        // for binary data.
        text.resize(got);
    }
    ::close(fd);
    if (!why.empty()) {
        load.state = SettingsState::Faulty;
        load.problem = "settings file " + path + " cannot be read: " + why + "; it is ignored";
        return load;
    }
    return parse_settings(text, path);
}

// Builds the whole file afresh, so comments a player added are not carried over. Unset sizes and
// positions are written as empty values, while the other unset entries are written out with their
// defaults and will read back as set.
std::string settings_text(const Settings& s)
{
    std::ostringstream out;
    out << "# Quorvane's settings. The game writes this file when it closes, keeping what you changed in the\n"
           "# window (its size, position, fullscreen); edit the rest while the game is not running. Options on\n"
           "# the command line win for one run and are not saved here; 'quorvane --no-settings' ignores the file.\n"
           "\n"
           "[window]\n"
           "# The size of the window's inside, in pixels (the picture keeps its 4:3 shape, bars around it);\n"
           "# empty: the largest whole multiple of 640 x 480 that fits the desktop comfortably.\n"
           "width = " << (s.width ? std::to_string(*s.width) : "") << "\n"
        << "height = " << (s.height ? std::to_string(*s.height) : "") << "\n"
        << "# Where the window stands on the desktop; empty lets the desktop choose.\n"
           "x = " << (s.x ? std::to_string(*s.x) : "") << "\n"
        << "y = " << (s.y ? std::to_string(*s.y) : "") << "\n"
        << "# yes: start covering the screen (F11 or Alt+Enter switches while playing).\n"
           "fullscreen = " << (s.fullscreen.value_or(false) ? "yes" : "no") << "\n"
        << "# smooth: fill the window, aspect kept; integer: whole multiples only, crisp pixels.\n"
           "scaling = " << (s.scaling.value_or(platform::ScalingFilter::Smooth) == platform::ScalingFilter::Integer
                                ? "integer" : "smooth") << "\n"
        << "\n"
           "[rendering]\n"
           "# The scene drawn at 1 to 4 times 640 x 480, or auto (as large as the picture on screen).\n"
           "render-scale = " << number_or_auto(s.render_scale, 1) << "\n"
        << "# Rendering threads, 1 to 256, or auto (the machine's cores less one). The picture is the same.\n"
           "threads = " << number_or_auto(s.threads, 0) << "\n"
        << "\n"
           "[keys]\n"
           "# Keys that act as the game's keys besides the game's own (the arrows, Shift, Enter, numeric-pad 0),\n"
           "# separated by spaces: A to Z, 0 to 9, Numpad0 to Numpad9, F1 to F10, Space, Tab, Backspace, Insert,\n"
           "# Escape, Ctrl, Alt, Shift, Enter, Up, Down, Left, Right. F11, F12 and P belong to the window.\n";
    for (int g = 0; g < GAME_KEY_COUNT; ++g) {
        // The space goes before each key name, so an empty list leaves just "name =", which
        // on_entry reads back as no extra keys.
        out << GAME_KEYS[g].name << " =";
        for (int code : s.keys[g].value_or(default_keys(g))) out << " " << platform::key_name_for_code(code);
        out << "\n";
    }
    return out.str();
}

bool save_settings(const std::string& path, const Settings& settings, std::string& error)
{
    if (path.empty()) {
        error = "no home folder to keep the settings in";
        return false;
    }
    // Through a symbolic link (a person's dotfiles), the file it points at is the one replaced.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat link_info {};
    // rename would replace the link itself, hence the resolved path. If the link points at
    // nothing, realpath fails and the link's own path stays the target.
    if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode) && ::realpath(path.c_str(), resolved)) {
        target = resolved;
    }
    if (!make_folders(folder_of(target), error)) return false;
    // The temporary file sits in the target's folder because rename works only within one file
    // system. mkstemp writes the chosen name over the six X's, so the string is passed through
    // data().
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file readable by its owner alone, so the old file's permission bits, or
    // the default ones, are put on it.
    struct stat old {};
    ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : NEW_FILE_MODE);
    const std::string text = settings_text(settings);
    // The content is flushed before the rename; otherwise a crash could leave the new name on a
    // file whose data had not reached the disk.
    bool ok = qv::platform::write_all(fd, text) && ::fsync(fd) == 0;
    // Kept because close may change errno before the message is built.
    const int saved_errno = errno;
    // close stands first so that the descriptor is released even when the write has failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target + ": " + std::strerror(ok ? errno : saved_errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place by now, so failing to open the folder does not make the
    // save fail.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Turns the lists into pairs of pressed key and game key, in GAME_KEYS order. Defaults take part
// like chosen keys: if the first game key has no entry and a later one is given W, W stays with
// the first.
std::vector<platform::KeyBinding> key_bindings(const Settings& settings)
{
    std::vector<platform::KeyBinding> out;
    std::vector<bool> taken(256, false);
    for (int g = 0; g < GAME_KEY_COUNT; ++g) {
        for (int code : settings.keys[g].value_or(default_keys(g))) {
            // Codes from 1 to 255 fit the table; others are skipped, as is a code already bound.
            if (code <= 0 || code >= (int)taken.size() || taken[(size_t)code]) continue;  // the first binding wins
            taken[(size_t)code] = true;
            out.push_back({code, GAME_KEYS[g].code});
        }
    }
    return out;
}

// Fills in what the command line did not give. It has to run after parse_launch_options, which
// sets the given flags, and before window_settings, which copies the scaling and fullscreen values
// from options. Size, position and keys are taken up there instead.
void apply_settings(const Settings& settings, LaunchOptions& options)
{
    if (!options.given.scaling && settings.scaling) options.scaling = *settings.scaling;
    if (!options.given.render_scale && settings.render_scale) options.render_scale = *settings.render_scale;
    if (!options.given.threads && settings.threads) options.threads = *settings.threads;
    if (!options.given.fullscreen && settings.fullscreen) options.fullscreen = *settings.fullscreen;
}

platform::WindowSettings window_settings(const LaunchOptions& options, const Settings& settings)
{
    platform::WindowSettings w;
    w.scale = options.scale;
    w.scaling = options.scaling;
    w.busy_wait = options.busy_wait;
    w.pause_on_focus_loss = options.pause_on_focus_loss;
    w.placement.fullscreen = options.fullscreen;
    // --scale decides the size for this run; otherwise the size the window had when the game last closed.
    if (!options.given.scale && settings.width && settings.height) {
        // The saved size is used only when both sides are set; with just one, the window scale
        // decides.
        w.placement.width = *settings.width;
        w.placement.height = *settings.height;
    }
    // A position likewise needs both coordinates.
    if (settings.x && settings.y) {
        w.placement.has_position = true;
        w.placement.x = *settings.x;
        w.placement.y = *settings.y;
    }
    w.key_bindings = key_bindings(settings);
    return w;
}

// Starts from the settings as loaded, so the keys, rendering and scaling entries pass through
// unchanged, and takes over the window's size, position and fullscreen state unless the command
// line decided them for this run.
Settings settings_after_run(const Settings& before, const LaunchOptions& options,
                            const platform::WindowPlacement& window)
{
    Settings after = before;
    if (window.width <= 0 || window.height <= 0) return after;  // the window never opened
    if (!options.given.scale) {
        // Clamped to the limits on_entry checks, so what is saved here is accepted at the next
        // start; a width of 100 would be stored as 160.
        after.width = std::clamp(window.width, MIN_CLIENT_WIDTH, MAX_CLIENT_SIDE);
        after.height = std::clamp(window.height, MIN_CLIENT_HEIGHT, MAX_CLIENT_SIDE);
    }
    // Without a reported position the one loaded earlier is kept.
    if (window.has_position) {
        after.x = std::clamp(window.x, -MAX_POSITION, MAX_POSITION);
        after.y = std::clamp(window.y, -MAX_POSITION, MAX_POSITION);
    }
    // A run started with --fullscreen leaves the file's own choice as it was, even if the player
    // switched while playing.
    if (!options.given.fullscreen) after.fullscreen = window.fullscreen;
    return after;
}

}  // namespace qv::launch
