// The record each backend folder provides so that the layer can create it by
// name without knowing its classes.
#pragma once

#include "ui/UIBackend.h"

namespace ui
{

struct BackendBootstrap
{
    const char* name;        // chosen by this name
    const char* description; // one line for messages
    std::unique_ptr<Backend> (*create)(const BackendOptions& options, std::string& error);
};

extern const BackendBootstrap g_SDLBootstrap;
extern const BackendBootstrap g_HeadlessBootstrap;

} // namespace ui
