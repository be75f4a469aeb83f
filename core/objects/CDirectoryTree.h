#pragma once
// The items of a virtual array shown as a tree: by the folder parts of their
// names (CDirectoryTree), or as one level of leaves under a root.

#include <cstdint>
#include <vector>

#include "core/text/CJString.h"

class CVirtualArray;

class CVirtualTree
{
public:
    virtual void* GetRootNode() const = 0;
    virtual void* GetParentNode(void* node) const = 0;
    virtual CJString GetNodeText(void* node) const = 0;
    virtual CJString GetNodeDisplayText(void* node) const { return GetNodeText(node); }
    virtual CJString GetNodeFullTextWithParentText(void* node) const;
    virtual unsigned GetNumChildren(void* node) const = 0;
    virtual void* GetChild(void* node, unsigned i) const = 0;
    virtual CVirtualArray* GetVirtualArray() const = 0;
    virtual bool IsSelectable(void* node) const = 0;
    virtual bool IsVisible(void* node) const = 0;
    virtual bool IsSelectable(unsigned long) const { return false; }
    virtual ~CVirtualTree() {}
};

// One folder of a directory tree.
class CDirectoryTreeNode
{
public:
    explicit CDirectoryTreeNode(CDirectoryTreeNode* parent = nullptr) : m_pParent(parent) {}
    ~CDirectoryTreeNode();
    CDirectoryTreeNode(CDirectoryTreeNode const&) = delete;
    CDirectoryTreeNode& operator=(CDirectoryTreeNode const&) = delete;

    CDirectoryTreeNode* Find(char const* name, unsigned length) const;
    CDirectoryTreeNode* FindOrAddNode(char const* path);
    void DeleteChildren();

    CJString m_Name;                            // one folder name
    std::vector<CDirectoryTreeNode*> m_Folders; // child folders, owned, in order of first appearance
    std::vector<unsigned> m_Leaves;             // item indices of the array
    CDirectoryTreeNode* m_pParent;              // null for the root
};

class CDirectoryTree : public CVirtualTree
{
public:
    explicit CDirectoryTree(CVirtualArray* array);

    void ReBuild(CVirtualArray* array);
    void* GetRootNode() const override;
    void* GetParentNode(void* node) const override;
    CJString GetNodeText(void* node) const override;
    unsigned GetNumChildren(void* node) const override;
    void* GetChild(void* node, unsigned i) const override;
    CVirtualArray* GetVirtualArray() const override { return m_pArray; }
    bool IsSelectable(void* node) const override;
    bool IsVisible(void* node) const override;
    CDirectoryTreeNode* GetLeafsParentNode(unsigned index);

    // Handles below the item count are item indices; others are folders.
    bool IsItem(void* node) const { return reinterpret_cast<uintptr_t>(node) < m_ItemCount; }

private:
    CVirtualArray* m_pArray; // not owned
    unsigned m_ItemCount;    // at the last rebuild
    mutable CDirectoryTreeNode m_Root;
    std::vector<CDirectoryTreeNode*> m_ItemFolders; // folder of each item
};

// A flat array as a root with one level of leaves.
class CVirtualTreeToVirtualArrayBridge : public CVirtualTree
{
public:
    explicit CVirtualTreeToVirtualArrayBridge(CVirtualArray* array) : m_pArray(array) {}
    void* GetRootNode() const override;
    void* GetParentNode(void* node) const override;
    CJString GetNodeText(void* node) const override;
    CJString GetNodeDisplayText(void* node) const override;
    unsigned GetNumChildren(void* node) const override;
    void* GetChild(void* node, unsigned i) const override;
    CVirtualArray* GetVirtualArray() const override { return m_pArray; }
    bool IsSelectable(void* node) const override;
    bool IsVisible(void* node) const override;

private:
    CVirtualArray* m_pArray; // not owned
};

// Base of the per-item objects an image browser makes for a tree's items.
class CImageBrowserItemBridge
{
public:
    CImageBrowserItemBridge(CVirtualTree* tree, unsigned index) : m_pTree(tree), m_Index(index) {}
    virtual ~CImageBrowserItemBridge() {}

protected:
    CVirtualTree* m_pTree;
    unsigned m_Index;
};

typedef CImageBrowserItemBridge* (*ImageBrowserFactory)(CVirtualTree* tree, unsigned index);
