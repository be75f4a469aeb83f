// The engine's UTF-8 codec is the one of the OS layer, which the launcher's
// window layer shares.
#pragma once

#include "os/Utf8.h"
