// One displayed line of a list box, kept in a plain array in display order.
#pragma once

#include <cstdint>

struct CJListLineItem
{
    uintptr_t m_Node;         // the tree node; for a flat list the item index
    uint8_t m_Expanded;       // the line's children are shown below it
    uint8_t m_HasChildren;    // the node has at least one child
    uint32_t m_Depth;         // 0 for the top level
    uintptr_t m_Parent;       // the parent node
    uint32_t m_LastChildBits; // bit d: at depth d this line or its ancestor is a last child
};
