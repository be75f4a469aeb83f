/*
 * Reads input scripts into a list of steps and writes pictures as PNG files. LoadScript reads the
 * whole file and passes it to ParseScript, which cuts it into lines and semicolon-separated parts;
 * ParseStep then appends the steps of each part, and one part may yield several. The steps are
 * only recorded here, not carried out. WritePNG stands apart from the parsing: it checks the
 * picture, has EncodePNG build the file in memory, and writes it out in one go.
 */
#include "ui/UIScript.h"

#include "os/AtomicFile.h"

#include <png.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace ui
{

namespace
{

// Accepts a word only when all of it is a decimal number from -1000000 to 1000000; "12x" fails
// because strtol stops at the x. On failure out keeps its value.
bool ParseInt(const std::string& word, int32_t& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -1000000 || v > 1000000)
        return false;
    out = int32_t(v);
    return true;
}

bool ParseSeconds(const std::string& word, double& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // Written as a negated comparison so that "nan", which strtod accepts, is refused too; "inf"
    // fails the upper limit.
    if (*end != '\0' || !(v >= 0.0) || v > 3600.0)
        return false;
    out = v;
    return true;
}

struct NamedKey
{
    const char* name;
    uint8_t code;
};
// Space needs a name because arguments are split at blanks, so a bare one could never arrive as a
// key.
const NamedKey kNamedKeys[] = {
    {"return", kKeyReturn}, {"enter", kKeyReturn},        {"escape", kKeyEscape},
    {"tab", kKeyTab},       {"backspace", kKeyBackspace}, {"delete", kKeyDelete},
    {"left", kKeyLeft},     {"right", kKeyRight},         {"up", kKeyUp},
    {"down", kKeyDown},     {"home", kKeyHome},           {"end", kKeyEnd},
    {"pageup", kKeyPageUp}, {"pagedown", kKeyPageDown},   {"space", ' '},
};

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Ties a relative name to the folder current when the script is parsed, so a later change of
// folder does not move the file. If that folder cannot be read, the name stays relative.
std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// Appends a press and its release, the release marked sameTurn. The press is left unmarked for the
// caller to decide, which it can find at the size steps had before the call.
void AddKey(std::vector<ScriptStep>& steps, uint8_t code, uint32_t modifiers)
{
    ScriptStep down;
    down.event.type = EventType::KeyDown;
    down.event.character = code;
    down.event.modifiers = modifiers;
    steps.push_back(down);
    ScriptStep up = down;
    up.event.type = EventType::KeyUp;
    up.sameTurn = true;
    steps.push_back(up);
}

// Parses one step; returns an error text, empty on success.
std::string ParseStep(const std::string& stepText, std::vector<ScriptStep>& steps)
{
    // Each error below is returned before anything is appended, so a faulty step leaves the list
    // as it was.
    std::istringstream in(stepText);
    std::string verb;
    in >> verb;
    std::vector<std::string> args;
    for (std::string w; in >> w;)
        args.push_back(w);

    // Shared by the five mouse verbs. The third argument, a button from 1 to 3, is accepted only
    // with withButton; without it the event carries button 1.
    auto mouse = [&](EventType type, bool withButton) -> std::string
    {
        if (args.size() < 2 || args.size() > (withButton ? 3u : 2u))
            return verb + " needs X Y";
        ScriptStep s;
        s.event.type = type;
        if (!ParseInt(args[0], s.event.x) || !ParseInt(args[1], s.event.y))
            return "bad coordinates";
        s.event.button = 1;
        if (args.size() == 3 &&
            (!ParseInt(args[2], s.event.button) || s.event.button < 1 || s.event.button > 3))
            return "bad button";
        steps.push_back(s);
        return std::string();
    };

    if (verb == "move")
        return mouse(EventType::MouseMove, false);
    if (verb == "drag")
        return mouse(EventType::MouseDrag, false);
    if (verb == "down")
        return mouse(EventType::MouseDown, true);
    if (verb == "up")
        return mouse(EventType::MouseUp, true);
    // "click 10 20" becomes a press at 10,20 with button 1 and a release copied from it, marked
    // sameTurn. A button number is not accepted here.
    if (verb == "click")
    {
        std::string err = mouse(EventType::MouseDown, false);
        if (!err.empty())
            return err;
        ScriptStep up = steps.back();
        up.event.type = EventType::MouseUp;
        up.sameTurn = true;
        steps.push_back(up);
        return std::string();
    }
    if (verb == "wheel")
    {
        ScriptStep s;
        s.event.type = EventType::MouseWheel;
        if (args.size() != 1 || !ParseInt(args[0], s.event.wheel))
            return "wheel needs a number";
        steps.push_back(s);
        return std::string();
    }
    if (verb == "key")
    {
        if (args.size() != 1)
            return "key needs one name";
        uint32_t modifiers = 0;
        std::string name = args[0];
        // Takes modifiers off the front one at a time: "ctrl+shift+a" leaves "shift+a", then "a".
        // A plus in last place is not a separator, so "ctrl++" means the plus key with Control.
        for (;;)
        {
            size_t plus = name.find('+');
            if (plus == std::string::npos || plus + 1 >= name.size())
                break;
            std::string mod = name.substr(0, plus);
            if (mod == "shift")
                modifiers |= kModShift;
            else if (mod == "ctrl")
                modifiers |= kModControl;
            else if (mod == "alt")
                modifiers |= kModOption;
            else if (mod == "cmd")
                modifiers |= kModCommand;
            else
                return "unknown modifier " + mod;
            name = name.substr(plus + 1);
        }
        // A single byte is sent as typed: "key A" gives the capital without adding the Shift bit.
        if (name.size() == 1)
        {
            AddKey(steps, uint8_t(name[0]), modifiers);
            return std::string();
        }
        for (const NamedKey& k : kNamedKeys)
            if (name == k.name)
            {
                AddKey(steps, k.code, modifiers);
                return std::string();
            }
        return "unknown key " + name;
    }
    if (verb == "text")
    {
        // Taken from the raw step rather than the split words, so that runs of blanks inside the
        // text survive. Blanks at either end are lost.
        std::string rest = Trim(stepText.substr(stepText.find("text") + 4));
        bool first = true;
        for (char c : rest)
        {
            // Each byte becomes its own press and release. For "text ab" the press of b is marked
            // sameTurn but the press of a is not, since ParseScript decides how the first step
            // joins the one before it.
            size_t at = steps.size();
            AddKey(steps, uint8_t(c), 0);
            if (!first)
                steps[at].sameTurn = true;
            first = false;
        }
        return std::string();
    }
    if (verb == "command")
    {
        if (args.size() != 1 || args[0].size() > 4)
            return "command needs a code of up to four characters";
        // Short codes are filled with blanks on the right, so "command ok" gives the same value as
        // kCommandOK.
        std::string code = args[0] + std::string(4 - args[0].size(), ' ');
        ScriptStep s;
        s.event.type = EventType::Command;
        s.event.command = FourCC(code[0], code[1], code[2], code[3]);
        steps.push_back(s);
        return std::string();
    }
    if (verb == "close")
    {
        if (!args.empty())
            return "close takes no argument";
        ScriptStep s;
        s.event.type = EventType::WindowClose;
        steps.push_back(s);
        return std::string();
    }
    if (verb == "wait")
    {
        // The seconds are required in every form: "wait 5 until shown" stores both 5 and the
        // condition. A file to wait for is a single word here, so its name cannot contain blanks,
        // unlike the one given to dump.
        ScriptStep s;
        s.kind = ScriptStep::Kind::Wait;
        if (args.empty() || !ParseSeconds(args[0], s.seconds))
            return "wait needs seconds (0 to 3600)";
        if (args.size() == 3 && args[1] == "until" && args[2] == "shown")
            s.until = ScriptStep::Until::Shown;
        else if (args.size() == 3 && args[1] == "until" && args[2] == "hidden")
            s.until = ScriptStep::Until::Hidden;
        else if (args.size() == 4 && args[1] == "until" && args[2] == "file")
        {
            s.until = ScriptStep::Until::File;
            s.text = AbsolutePath(args[3]);
        }
        else if (args.size() != 1)
            return "wait takes seconds, then optionally: until shown | until hidden | until file PATH";
        steps.push_back(s);
        return std::string();
    }
    if (verb == "answer")
    {
        ScriptStep s;
        s.kind = ScriptStep::Kind::Answer;
        // A typed negative number is refused below, so -1 can only come from "none".
        if (args.size() == 1 && args[0] == "none")
            s.number = -1; // no message box can show the alert
        else if (args.size() != 1 || !ParseInt(args[0], s.number) || s.number < 0 || s.number > 8)
            return "answer needs a button number or none";
        steps.push_back(s);
        return std::string();
    }
    if (verb == "dump")
    {
        // The name is the rest of the step, blanks and all (a folder name may
        // hold them), or a name in double quotes.
        std::string name = Trim(stepText.substr(stepText.find(verb) + verb.size()));
        // Quotes are removed only as a pair, and blanks just inside them are kept. A lone quote
        // has size 1 and falls to the unbalanced case, while an empty pair ends at the
        // missing-name error.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        else if (!name.empty() && (name.front() == '"' || name.back() == '"'))
            return "dump: unbalanced quote in the file name";
        if (name.empty())
            return "dump needs a file name";
        ScriptStep s;
        s.kind = ScriptStep::Kind::Dump;
        s.text = AbsolutePath(name);
        steps.push_back(s);
        return std::string();
    }
    if (verb == "signal")
    {
        ScriptStep s;
        s.kind = ScriptStep::Kind::Signal;
        if (args.size() != 1)
            return "signal needs a name";
        // Names are matched exactly, without the SIG prefix and in capitals.
        if (args[0] == "TERM")
            s.number = SIGTERM;
        else if (args[0] == "INT")
            s.number = SIGINT;
        else if (args[0] == "HUP")
            s.number = SIGHUP;
        else
            return "unknown signal " + args[0];
        steps.push_back(s);
        return std::string();
    }
    return "unknown step '" + verb + "'";
}

} // namespace

// Appends to steps without clearing it. On failure the steps parsed before the faulty one remain,
// so the caller must not take a filled list as success.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        // Blank and comment lines are counted too, so the number in an error is the line's place
        // in the text, starting at 1.
        ++number;
        // Comments and semicolons are cut before a step is parsed, so no argument can contain
        // either character, not even between quotes.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        bool firstOfLine = true;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, ';');)
        {
            part = Trim(part);
            if (part.empty())
                continue;
            // Kept as an index because appending may move the vector's contents.
            size_t at = steps.size();
            std::string err = ParseStep(part, steps);
            if (!err.empty())
            {
                error = "line " + std::to_string(number) + ": " + err;
                return false;
            }
            // In "down 5 5; up 5 5" the second step is marked and the first is not. Only the first
            // step of a part needs this, as ParseStep marks any that follow it. The size check
            // covers a "text" step with nothing to type, which appends none.
            if (!firstOfLine && at < steps.size())
                steps[at].sameTurn = true;
            firstOfLine = false;
        }
    }
    return true;
}

bool LoadScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot read script " + path;
        return false;
    }
    // A read the system fails (a folder, a descriptor that takes no reads)
    // is no empty script.
    std::string text;
    char buffer[4096];
    // The last, short read sets the fail state but still delivers bytes, so the count is tested as
    // well. A file of 5000 bytes arrives as 4096, then 904, then 0, which ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
    {
        text.append(buffer, size_t(file.gcount()));
        // The limit is 1 MiB, tested after each block, so at most one block beyond it is ever
        // held.
        if (text.size() > (1u << 20))
        {
            error = "script too large: " + path;
            return false;
        }
    }
    if (file.bad())
    {
        error = "cannot read script " + path;
        return false;
    }
    return ParseScript(text, steps, error);
}

namespace
{

// The libpng part, kept free of C++ objects: libpng reports errors by longjmp.
void AppendToPNG(png_structp png, png_bytep data, png_size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

// Memory has nothing to flush, but passing null instead could make libpng use its own flush, which
// expects a FILE.
void NoFlush(png_structp) {}

// The row buffer must hold width times 3 bytes. It and the output vector belong to the caller,
// since a jump out of libpng runs no destructors in this function.
bool EncodePNG(std::vector<uint8_t>* bytes, const uint8_t* pixels, int width, int height, int pitchBytes,
               uint8_t* row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in a libpng call below returns here with a non-zero value, so this must come before
    // them. The two handles are not changed afterwards and can still be released.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, bytes, &AppendToPNG, &NoFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* src = pixels + size_t(y) * size_t(pitchBytes);
        for (int x = 0; x < width; ++x)
        {
            // Source pixels are stored blue, green, red and a fourth byte that is dropped; the
            // file wants red first. Bytes 10 20 30 0 are written as 30 20 10.
            row[size_t(x) * 3 + 0] = src[x * 4 + 2];
            row[size_t(x) * 3 + 1] = src[x * 4 + 1];
            row[size_t(x) * 3 + 2] = src[x * 4 + 0];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePNG(const std::string& path, const uint8_t* pixels, int width, int height, int pitchBytes,
              std::string& error)
{
    // The size limits are tested before width is multiplied, so width * 4 is at most 65536 and
    // cannot overflow. A pitch longer than a row is fine; the extra bytes are skipped.
    if (!pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384 || pitchBytes < width * 4)
    {
        error = "no picture to write";
        return false;
    }
    // Encoded whole first, then written beside the file the name leads to
    // and renamed over it under a temporary name of this writer's own:
    // another copy of the program writing the same picture at once never
    // meets it. A pipe, a terminal or a device named takes the bytes
    // straight.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> row(size_t(width) * 3);
    if (!EncodePNG(&bytes, pixels, width, height, pitchBytes, row.data()))
    {
        error = "cannot encode the picture for " + path;
        return false;
    }
    if (!WriteFileThroughLinks(path.c_str(), bytes.data(), bytes.size(), 0644))
    {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace ui
