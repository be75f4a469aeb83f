// The branding archive "Channel.dat" over arbitrary bytes: its members are
// read through the launcher's archive wrapper and the branding picture is
// made from "Branding.jpg" and "BrandingMask.jpg"; a damaged archive or
// member gives no picture, never a crash or a read outside a buffer.
// Compressed members end the process by design (the archive reader's fatal
// report "Compressed Zip File Found"): their method fields are cleared so the
// fuzzer explores past them.
#include "FuzzTempFolder.h"
#include "FuzzZip.h"
#include "Porterun/PRData.h"
#include "Porterun/PRZipArchive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
std::string const& Folder()
{
    static FuzzTempFolder temporary("launcher_branding");
    static std::string const folder = temporary.Path() + "/";
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    const std::string& folder = Folder();
    FILE* f = std::fopen((folder + "Channel.dat").c_str(), "wb");
    if (!f)
        abort();
    std::vector<uint8_t> bytes(data, data + size);
    ClearCompressionMethods(bytes);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    PRData config;
    config.SetResourcesPath(folder);
    config.LoadFromText("");
    if (const PRImage* image = config.GetBrandingImage())
    {
        if (image->width <= 0 || image->height <= 0 ||
            image->pixels.size() != size_t(image->width) * size_t(image->height))
            abort();
    }
    // A member by another name, and one that escapes the archive.
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    for (const char* member : {"EULA.txt", "../Branding.jpg", "/Branding.jpg", ""})
    {
        if (config.GetZipArchive()->CreateDataBufferFromAFileWithinArchive("Channel.dat", member, &buffer,
                                                                           &length))
        {
            delete[] buffer;
            buffer = nullptr;
        }
    }
    return 0;
}
