// Paints the sample's mouse pointers from their pixel maps.
//
//   sample_pointer_art <source folder> <build folder>
//
// A source folder ("-MousePointer") holds the sequence's Properties.txt and
// one pixel map per frame (any other *.txt file, in name order): rows of
// 'X' (black), 'o' (white) and '.' (transparent), lines starting with '#'
// are comments. The build folder receives Properties.txt and one 32-bit TGA
// picture per map, written by the engine's TGA writer, ready for qvseq.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "core/files/CFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CTGAFileIO.h"

namespace
{
int Fail(char const* what, std::string const& path)
{
    fprintf(stderr, "sample_pointer_art: %s: %s\n", what, path.c_str());
    return 1;
}

bool ReadMap(std::string const& path, std::vector<std::string>* rows)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (!rows->empty() && line.size() != rows->front().size())
            return false;
        rows->push_back(line);
    }
    return !rows->empty();
}

bool Paint(std::vector<std::string> const& rows, CFrame* frame)
{
    unsigned const width = static_cast<unsigned>(rows.front().size());
    unsigned const height = static_cast<unsigned>(rows.size());
    frame->Initialize(width, height, 32);
    frame->Erase();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            switch (rows[y][x])
            {
            case 'X':
                frame->PSet(x, y, CColor(0, 0, 0, 255));
                break;
            case 'o':
                frame->PSet(x, y, CColor(255, 255, 255, 255));
                break;
            case '.':
                break;
            default:
                return false;
            }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fputs("usage: sample_pointer_art <source folder> <build folder>\n", stderr);
        return 2;
    }
    std::string const source = argv[1];
    std::string const target = argv[2];
    mkdir(target.c_str(), 0755);

    std::vector<std::string> maps;
    DIR* dir = opendir(source.c_str());
    if (!dir)
        return Fail("cannot list", source);
    while (dirent* entry = readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".txt") == 0 &&
            strcasecmp(name.c_str(), "Properties.txt") != 0)
            maps.push_back(name);
    }
    closedir(dir);
    std::sort(maps.begin(), maps.end());
    if (maps.empty())
        return Fail("no pixel maps in", source);

    {
        std::ifstream in(source + "/Properties.txt", std::ios::binary);
        std::ofstream out(target + "/Properties.txt", std::ios::binary);
        if (!in || !(out << in.rdbuf()) || !out.flush())
            return Fail("cannot copy", source + "/Properties.txt");
    }
    for (std::string const& name : maps)
    {
        std::vector<std::string> rows;
        CFrame frame;
        if (!ReadMap(source + "/" + name, &rows) || !Paint(rows, &frame))
            return Fail("not a pixel map of equal rows of X, o and .", source + "/" + name);
        std::string const picture = target + "/" + name.substr(0, name.size() - 4) + ".tga";
        if (!CTGAFileIO::InternalSave(&frame, picture.c_str(), FILEMODE_NAME_UNCHANGED))
            return Fail("cannot write", picture);
    }
    return 0;
}
