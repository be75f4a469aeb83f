#pragma once
// Reading and writing objects through memory streams, and the golden files.

#include <string>

#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"

std::string WriteTextOf(CObject const* object);
std::string WriteBinOf(CObject const* object);
std::string WriteXmlOf(CObject const* object);
// Reads text or binary into an existing object.
bool ReadTextInto(CObject* object, std::string const& text);
bool ReadBinInto(CObject* object, std::string const& bytes);
// Loads text through NewAndLoad from a temporary file.
CObject* NewAndLoadText(std::string const& text);

std::string GoldenPath(char const* name);
std::string ReadWholeFile(std::string const& path);
void WriteWholeFile(std::string const& path, std::string const& bytes);
// Compares with a golden file; NIMBREL_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(char const* name, std::string const& actual);
std::string TempDir();
