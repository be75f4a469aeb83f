// The identity of the running application: its numeric ID, recorded by the
// library interface when the host initialises it. The per-user data folder is
// named after it.
#pragma once

#include <cstdint>

// -1 until the library interface records the host's application ID.
int32_t GetApplicationID();
void SetApplicationID(int32_t id);
