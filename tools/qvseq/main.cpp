// qvseq: builds a sequence cache file for data authors.
//
//   qvseq <source folder> <cache file>
//
// The source folder holds the sequence's "Properties.txt" (a CSequence object
// text: frame rate, blit type, hot spot, offsets, build flags) and its
// pictures, TGA files taken in name order, one frame each. The pictures go
// through the build settings of the properties (dead alpha removed, blending
// with black undone, hot spot centred, cropped to their visible pixels,
// render offset applied) and the sequence is written as a cache file: its
// object text and frame infos compressed, then every frame in one strip. The
// engine loads sequences only from such files.
//
// Exit status: 0 written, 1 the sequence could not be built or written (a
// property naming something the engine does not have included), 2 a bad
// command line.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/files/CFile.h"
#include "core/objects/CObjectStream.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CTGAFileIO.h"
#include "graphics/sequences/CSequence.h"
#include "os/FatalReport.h"
#include "os/FileNames.h"
#include "os/Platform.h"

namespace
{
// The engine's fatal report (a name missing from one of its lists, in the
// properties) ends this tool as a file it cannot build from.
struct FatalReported
{
    std::string text;
};

void ThrowFatal(char const* title, char const* text)
{
    throw FatalReported{std::string(title ? title : "") + ": " + (text ? text : "")};
}

constexpr unsigned kNameUnchanged = FILEMODE_NAME_UNCHANGED;

int Usage()
{
    fputs("usage: qvseq <source folder> <cache file>\n"
          "  Builds a sequence cache file from the folder's Properties.txt and its TGA\n"
          "  pictures (in name order, one frame each).\n",
          stderr);
    return 2;
}

int Fail(char const* what, std::string const& path)
{
    fprintf(stderr, "qvseq: %s: %s\n", what, path.c_str());
    return 1;
}

// The same with the error of the system call that failed, when one did.
int Fail(char const* what, std::string const& path, int error)
{
    return error ? Fail(what, path + ": " + strerror(error)) : Fail(what, path);
}

// The TGA pictures of the folder, in name order (byte order, so that
// "Frame02" comes before "Frame10" and the order does not depend on locale).
bool ListPictures(std::string const& folder, std::vector<std::string>* out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* entry = readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name[0] == '.' || !os::EndsWithNoCase(name, ".tga"))
            continue;
        out->push_back(name);
    }
    closedir(dir);
    std::sort(out->begin(), out->end());
    return true;
}
// Decodes one TGA picture. The author's file is only read (the engine's
// image loader would rewrite a source in its preferred form).
bool ReadPicture(std::string const& path, CFrame* frame)
{
    CFile file;
    if (!file.Open(path.c_str(), FILEMODE_READ | kNameUnchanged))
        return false;
    unsigned const length = file.GetLength();
    std::vector<unsigned char> data(length + 1);
    bool const complete = file.Read(data.data(), length) == length;
    file.Close();
    CTGAFileIO reader;
    unsigned const depth = complete ? reader.GetBitDepth(data.data(), length) : 0;
    return depth != 0 && reader.ReadBitsFromBuffer(frame, data.data(), length, path.c_str(), depth) &&
           frame->GetBuffer() != nullptr;
}
} // namespace

int Build(std::string folder, std::string const& output);

int main(int argc, char** argv)
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    if (argc != 3 || strncmp(argv[1], "--", 2) == 0)
        return Usage();
    SetFatalReportHookForTesting(&ThrowFatal);
    try
    {
        return Build(argv[1], argv[2]);
    }
    catch (FatalReported const& report)
    {
        fprintf(stderr, "qvseq: %s\n", report.text.c_str());
        return 1;
    }
}

int Build(std::string folder, std::string const& output)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Fail("not a folder", folder);

    CSequence sequence;
    std::string const properties = folder + "/Properties.txt";
    if (!CFile::Exists(properties.c_str(), kNameUnchanged))
        return Fail("missing", properties);
    if (!sequence.ReadAscii(properties.c_str(), kNameUnchanged))
        return Fail("not a CSequence property file", properties);

    std::vector<std::string> pictures;
    if (!ListPictures(folder, &pictures))
        return Fail("cannot list", folder);
    if (pictures.empty())
        return Fail("no TGA pictures in", folder);

    uint32_t const flags = sequence.GetFlags();
    for (std::string const& name : pictures)
    {
        std::string const path = folder + "/" + name;
        CFrame* frame = new CFrame();
        if (!ReadPicture(path, frame))
        {
            delete frame;
            return Fail("cannot read the picture", path);
        }
        // The cache keeps full-depth pictures: depth change and encoding
        // happen when the engine loads it.
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(CFrameFilter::FILTER_REMOVE_DEAD_ALPHA);
        if (flags & CSequence::FLAG_BLENDED_WITH_BLACK)
            chain.Add(CFrameFilter::FILTER_REMOVE_BLACK_BLENDING);
        chain.Filter(frame);
        sequence.AddFrame(frame, (flags & CSequence::FLAG_CROP_COLOR0) != 0,
                          (flags & CSequence::FLAG_CENTER_HOT_SPOT) != 0);
    }
    sequence.PostLoadCleanUp();

    CObjectStream stream;
    errno = 0;
    if (!stream.Open(output.c_str(),
                     FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_FOLDERS | kNameUnchanged,
                     CObjectStream::kReferencesDisabled))
        return Fail("cannot create", output, errno);
    bool const written = sequence.SaveCompressedSequenceToOpenFile(
        &stream, sequence.GetJPEGQuality(), (flags & CSequence::FLAG_LOSS_LESS) != 0,
        (flags & CSequence::FLAG_RUN_LENGTH_ENCODE) != 0);
    if (!written)
    {
        int const error = stream.GetSystemError();
        stream.Discard();
        return Fail("cannot write", output, error);
    }
    if (!stream.Close())
        return Fail("cannot write", output, stream.GetSystemError());
    unsigned const frames = sequence.GetTotalFrames();
    printf("%s: %u frame%s\n", output.c_str(), frames, frames == 1 ? "" : "s");
    return 0;
}
