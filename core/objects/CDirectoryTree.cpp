/*
 * Presents a flat virtual array as a tree, in two ways. CDirectoryTree splits item names at
 * slashes into folder nodes that it owns, while the bridge shows the items as one level under a
 * root. Nodes travel as void pointers: an item's handle is its index cast to a pointer, a folder's
 * is its real address, so the tree's queries test IsItem before they cast. ReBuild takes the item
 * count and places the items once, so it has to run again after the array changes, and folder
 * handles from before it dangle.
 */
#include "core/objects/CDirectoryTree.h"

#include <cstring>
#include <strings.h>

#include "core/objects/CVirtualArray.h"

namespace
{
// Item 0 becomes an all-zero pointer, so a null handle from GetChild can be a real item; bound the
// child index by GetNumChildren instead of testing for null.
void* Handle(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}
uintptr_t Value(void* node)
{
    return reinterpret_cast<uintptr_t>(node);
}

// Both slash kinds separate, and a name that ends in one gives an empty text.
char const* FileNamePart(char const* name)
{
    char const* part = name;
    for (char const* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    return part;
}
} // namespace

// Recurses up to the root, whose own name is left out: item "a/b/c.txt" gets "a/b" from its
// parent, then "/" and "c.txt".
CJString CVirtualTree::GetNodeFullTextWithParentText(void* node) const
{
    if (node == GetRootNode())
        return CJString();
    CJString text;
    void* parent = GetParentNode(node);
    if (parent != GetRootNode())
    {
        text = GetNodeFullTextWithParentText(parent);
        text += "/";
    }
    text += GetNodeText(node);
    return text;
}

// ---------------------------------------------------------------------------
// CDirectoryTreeNode

CDirectoryTreeNode::~CDirectoryTreeNode()
{
    DeleteChildren();
}

// Deletes the whole subtree, as each child's destructor comes back here. Leaves stay, and clearing
// the list lets the destructor run later without deleting twice.
void CDirectoryTreeNode::DeleteChildren()
{
    for (CDirectoryTreeNode* child : m_Folders)
        delete child;
    m_Folders.clear();
}

// The name is a slice of a longer path with no terminator of its own, so the lengths must match
// before the letters are compared, ignoring case.
CDirectoryTreeNode* CDirectoryTreeNode::Find(char const* name, unsigned length) const
{
    for (CDirectoryTreeNode* child : m_Folders)
        if (child->m_Name.GetLen() == length && strncasecmp(child->m_Name.GetCharPtr(), name, length) == 0)
            return child;
    return nullptr;
}

// Walks down from this node, adding the folders that are missing. Empty parts are skipped, so
// "a//b" and "/a/b" both reach "a/b"; a folder keeps the spelling that first created it.
CDirectoryTreeNode* CDirectoryTreeNode::FindOrAddNode(char const* path)
{
    CDirectoryTreeNode* node = this;
    char const* p = path;
    while (*p)
    {
        char const* end = p;
        while (*end && *end != '/')
            ++end;
        unsigned const length = static_cast<unsigned>(end - p);
        if (length)
        {
            CDirectoryTreeNode* child = node->Find(p, length);
            if (!child)
            {
                child = new CDirectoryTreeNode(node);
                child->m_Name = CJString(p, length);
                node->m_Folders.push_back(child);
            }
            node = child;
        }
        // Steps over the slash, but stays on the terminator so that the loop ends.
        p = *end ? end + 1 : end;
    }
    return node;
}

// ---------------------------------------------------------------------------
// CDirectoryTree

CDirectoryTree::CDirectoryTree(CVirtualArray* array) : m_pArray(nullptr), m_ItemCount(0)
{
    ReBuild(array);
}

void CDirectoryTree::ReBuild(CVirtualArray* array)
{
    m_Root.DeleteChildren();
    m_Root.m_Leaves.clear();
    // These pointers lead into the folders just deleted; a kept one would be returned as an item's
    // parent.
    m_ItemFolders.clear();
    m_pArray = array;
    m_ItemCount = array ? array->GetNumItems() : 0;
    m_Root.m_Name = array ? array->GetListName() : CJString();
    // Null marks an item not yet placed; the loop below fills each entry through
    // GetLeafsParentNode.
    m_ItemFolders.resize(m_ItemCount, nullptr);
    for (unsigned i = 0; i < m_ItemCount; ++i)
    {
        CDirectoryTreeNode* folder = GetLeafsParentNode(i);
        folder->m_Leaves.push_back(i);
    }
}

// Finds the folder on first use and remembers it. "a/b/c.txt" is cut at its last slash and goes
// under "a/b"; a null name or one without a slash goes under the root.
CDirectoryTreeNode* CDirectoryTree::GetLeafsParentNode(unsigned index)
{
    if (index < m_ItemFolders.size() && m_ItemFolders[index])
        return m_ItemFolders[index];
    char const* name = m_pArray ? m_pArray->GetString(index) : nullptr;
    CDirectoryTreeNode* folder = &m_Root;
    if (name)
    {
        char const* last = strrchr(name, '/');
        if (last)
            folder = m_Root.FindOrAddNode(CJString(name, static_cast<uint32_t>(last - name)).GetCharPtr());
    }
    if (index < m_ItemFolders.size())
        m_ItemFolders[index] = folder;
    return folder;
}

void* CDirectoryTree::GetRootNode() const
{
    return &m_Root;
}

void* CDirectoryTree::GetParentNode(void* node) const
{
    if (IsItem(node))
        return const_cast<CDirectoryTree*>(this)->GetLeafsParentNode(static_cast<unsigned>(Value(node)));
    return static_cast<CDirectoryTreeNode*>(node)->m_pParent;
}

CJString CDirectoryTree::GetNodeText(void* node) const
{
    if (IsItem(node))
    {
        char const* name = m_pArray->GetString(static_cast<unsigned>(Value(node)));
        return CJString(name ? FileNamePart(name) : "");
    }
    return static_cast<CDirectoryTreeNode*>(node)->m_Name;
}

unsigned CDirectoryTree::GetNumChildren(void* node) const
{
    if (IsItem(node))
        return 0;
    CDirectoryTreeNode const* folder = static_cast<CDirectoryTreeNode*>(node);
    return static_cast<unsigned>(folder->m_Leaves.size() + folder->m_Folders.size());
}

// Leaves come before folders: with 2 leaves, child 3 is folder 1.
void* CDirectoryTree::GetChild(void* node, unsigned i) const
{
    if (IsItem(node))
        return nullptr;
    CDirectoryTreeNode const* folder = static_cast<CDirectoryTreeNode*>(node);
    if (i < folder->m_Leaves.size())
        return Handle(folder->m_Leaves[i]);
    i -= static_cast<unsigned>(folder->m_Leaves.size());
    return i < folder->m_Folders.size() ? folder->m_Folders[i] : nullptr;
}

bool CDirectoryTree::IsSelectable(void* node) const
{
    return IsItem(node) ? m_pArray->IsSelectable(Value(node)) : true;
}

bool CDirectoryTree::IsVisible(void* node) const
{
    return IsItem(node) ? m_pArray->IsVisible(Value(node)) : true;
}

// ---------------------------------------------------------------------------
// CVirtualTreeToVirtualArrayBridge

void* CVirtualTreeToVirtualArrayBridge::GetRootNode() const
{
    // The root's handle is a value no item index may take, since the methods below tell root from
    // item by it alone.
    return Handle(0xFFFFFFFFu);
}
void* CVirtualTreeToVirtualArrayBridge::GetParentNode(void*) const
{
    return GetRootNode();
}

CJString CVirtualTreeToVirtualArrayBridge::GetNodeText(void* node) const
{
    if (node == GetRootNode())
        return m_pArray->GetListName();
    return m_pArray->GetJString(static_cast<unsigned>(Value(node)));
}

CJString CVirtualTreeToVirtualArrayBridge::GetNodeDisplayText(void* node) const
{
    if (node == GetRootNode())
        return m_pArray->GetListName();
    return m_pArray->GetDisplayString(static_cast<unsigned>(Value(node)));
}

unsigned CVirtualTreeToVirtualArrayBridge::GetNumChildren(void* node) const
{
    return node == GetRootNode() ? m_pArray->GetNumItems() : 0;
}

void* CVirtualTreeToVirtualArrayBridge::GetChild(void* node, unsigned i) const
{
    // The index is not checked against the item count; an item has no children, so asking for one
    // gives the root handle.
    return node == GetRootNode() ? Handle(i) : Handle(0xFFFFFFFFu);
}

bool CVirtualTreeToVirtualArrayBridge::IsSelectable(void* node) const
{
    return m_pArray->IsSelectable(Value(node));
}
bool CVirtualTreeToVirtualArrayBridge::IsVisible(void* node) const
{
    return m_pArray->IsVisible(Value(node));
}
