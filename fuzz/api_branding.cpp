// The launcher's branding archive "Channel.dat" of the program's Resources
// folder over arbitrary bytes, reached as the product reaches it: a menu
// session is entered on the sample data sets (which makes the branding
// picture from "Branding.jpg", shaped by "BrandingMask.jpg") and a frame is
// drawn. A damaged archive or picture leaves the branding as
// it was; fatal reports for malformed data set files are a normal outcome.
// Compressed members' method fields are cleared (fuzz/FuzzZip.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSession.h"
#include "FuzzZip.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSession::Start(argc, argv, "api_branding");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    ClearCompressionMethods(bytes);
    FuzzSession::WriteResource("Channel.dat", bytes.data(), bytes.size());
    FuzzSession::EnterAndDraw(96, 72);
    return 0;
}
