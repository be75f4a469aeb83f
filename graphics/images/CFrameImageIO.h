// Image file types: one codec class per type, a process-wide registry of one
// prototype per source type, and the load of one source file into a frame
// followed by the frame filter chain.
#pragma once

#include <cstdint>

#include "core/objects/CObject.h"
#include "core/text/CJString.h"

class CFrame;
class CFrameFilter;

// Pictures larger than this many pixels are refused by every reader: an image
// file is outside input and its header could otherwise ask for gigabytes.
enum : uint32_t
{
    kMaxImagePixels = 1u << 24
};

class CFrameImageIO : public CObject
{
    NIMBREL_DECLARE_CLASS(CFrameImageIO)
public:
    CFrameImageIO();
    ~CFrameImageIO() override;

    // The image must never be taken from the built-image cache.
    virtual bool MustAlwaysLoadFromSource() = 0;
    // The extension with its dot, upper case (".TGA").
    virtual char const* GetExtensionWithDot() = 0;
    virtual bool Save(CFrame* frame, char const* path, unsigned openFlags) = 0;
    // The source file should be rewritten in this type's preferred form.
    virtual bool SourceNeedsToBeResaved(char const* path) = 0;
    // Decodes a whole file of length bytes held in memory into the frame;
    // never reads past the length.
    virtual bool ReadBitsFromBuffer(CFrame* frame, unsigned char const* data, unsigned length, char const* path,
                                    unsigned bitDepth) = 0;
    // The depth decoding will give; 0 when the data is not of this type.
    virtual unsigned GetBitDepth(unsigned char const* data, unsigned length) = 0;

    // Loads this codec's file into the frame and runs the chain over it (the
    // default chain when none is given). True when the frame then has bits.
    bool LoadAndProcessFrame(CFrame* frame, CFrameFilter* filter, unsigned openFlags);

    CJString const& GetPath() const { return m_Path; }
    void SetPath(char const* path) { m_Path = path; }

    // --- the registry of source types
    static void RegisterNewFileTypeHandler(CFrameImageIO* prototype);
    static unsigned GetNumberOfRegisteredFileExtensions();
    static char const* GetRegisteredFileExtensionWithDot(unsigned index);
    // A new codec (owned by the caller) of the first prototype with this
    // extension, ignoring case; null when none has it.
    static CFrameImageIO* CreateImageIOForExtension(char const* extensionWithDot);
    // A new codec for the one existing file of that folder and name with a
    // registered extension, or null. Two such files end the process. A look
    // the system fails (not its answer that no such file is there) may have
    // missed one: null then, with *lookError (when given) its error number,
    // which is 0 otherwise.
    static CFrameImageIO* CreateCompatibleImageIOForExistingFile(char const* folder, char const* name,
                                                                 unsigned openFlags, int* lookError = nullptr);
    // Frees the registry (not the prototypes, which are static objects);
    // only for the library's unload.
    static void ReleaseRegistry();

private:
    CJString m_Path; // the file this codec was made for; empty for prototypes
};

// name + extension without a folder, otherwise folder/name + extension.
void CreateFullPathAndFile(CJString* out, char const* folder, char const* name, char const* extension);

// The registry's prototypes, in registration order.
CFrameImageIO** GetRegisteredImageIOArray(unsigned* count);
