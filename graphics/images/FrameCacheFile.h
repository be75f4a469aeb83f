// Whole ".Frame" cache files at a path, for the cache itself and for tools
// that build or inspect cache files outside a data folder.
#pragma once

class CFrame;

// Writes the frame's upper-left offset and its 32-bit picture (any frame is
// drawn at 32 bits first) as a cache file, through a temporary file that
// replaces the old one only when complete. mode: extra open-mode bits
// (FILEMODE_NAME_UNCHANGED for a path as it stands).
bool WriteFrameCacheFile(CFrame const* frame, char const* path, unsigned mode, unsigned quality, bool lossLess);
// Reads a cache file into the frame: a plain 32-bit picture with the stored
// offset, or false (the frame then has no bits).
bool ReadFrameCacheFile(CFrame* frame, char const* path, unsigned mode);
// The source image's folder and name turned into the cache file's name:
// Cache/folder/name.Frame.
char const* FrameCacheFileName(char const* folder, char const* name, char* out, unsigned size);
