// Whole ".Frame" cache files at a path, for the cache itself and for tools
// that build or inspect cache files outside a data folder.
#pragma once

#include <cstddef>
#include <string>

class CFile;
class CFrame;

// Writes the frame's upper-left offset and its 32-bit picture (any frame is
// drawn at 32 bits first) as a cache file, through a temporary file that
// replaces the old one only when complete. mode: extra open-mode bits
// (FILEMODE_NAME_UNCHANGED for a path as it stands).
// *error, when given, is the error of the system call that failed (0 when
// none did).
bool WriteFrameCacheFile(CFrame const* frame, char const* path, unsigned mode, unsigned quality, bool lossLess,
                         int* error = nullptr);
// Reads a cache file into the frame: a plain 32-bit picture with the stored
// offset, or false (the frame then has no bits).
bool ReadFrameCacheFile(CFrame* frame, char const* path, unsigned mode);
// The source image's folder and name turned into the cache file's name:
// Cache/folder/name.Frame.
char const* FrameCacheFileName(char const* folder, char const* name, char* out, unsigned size);

// Checks of data from outside, which must decode whole before it is taken:
// false, with the reason, for a cache file that does not decode as its
// layout says (cut short, a container that does not unpack to its stated
// length and checksum, a size that does not match its planes, bytes after
// its body, lossy colour that is not whole JPEG data). Nothing is reported
// and nothing ends the process.
bool FrameCacheDataIsWhole(unsigned char const* data, size_t size, std::string* reason);
// The same for the cache file at a path (mounted archives included).
bool FrameCacheFileIsWhole(char const* path, unsigned mode, std::string* reason);
// A whole-file check of the file at a path (mounted archives included):
// its bytes handed to check, or false with the reason it cannot be read.
bool CheckCacheFileWhole(char const* path, unsigned mode, std::string* reason,
                         bool (*check)(unsigned char const* data, size_t size, std::string* reason));
// The kind byte and body at the file's position read into the frame, as
// CFrame::LoadCompressedFromOpenFile reads them, but taken only when whole:
// false with the reason otherwise.
bool ReadWholeCacheBody(CFile* file, CFrame* frame, std::string* reason);
