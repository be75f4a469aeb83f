// Runs a registration function while static objects are constructed: a
// global CKickStart object registers classes, blit types, lookup tables and
// image formats when the library loads.
#pragma once

class CKickStart
{
public:
    explicit CKickStart(void (*function)())
    {
        if (function)
            function();
    }
};
