// The host program's services, found through the dynamic loader.
#include "os/HostServices.h"

#include <dlfcn.h>

SHostServices GetHostServices()
{
    // The program's exports do not change while it runs: looked up once.
    static PFN_NimbrelHostServices const s_Host =
        reinterpret_cast<PFN_NimbrelHostServices>(dlsym(RTLD_DEFAULT, NIMBREL_HOST_SERVICES_SYMBOL));
    SHostServices const* const services = s_Host ? s_Host() : nullptr;
    return services ? *services : SHostServices{};
}
