// The cursor service.
#pragma once

namespace ui
{

// The numbers matter: ServeCursorShape casts shapes 0 to 3 directly to these kinds.
enum class CursorKind
{
    Arrow = 0,
    TextEdit = 1,
    PointingHand = 2,
    Wait = 3,
};

class CursorService
{
public:
    virtual ~CursorService() = default;
    virtual void SetCursor(CursorKind kind) = 0;
};

} // namespace ui
