/*
 * Builds the directory node that found trees hang from and gives trees back to the node code to be
 * freed, ignoring null.
 */
#include "app/controllers/FoundFileTrees.h"

#include "filesystems/FileProperties.h"

CFileSystemNode* CreateRootNode() {
    CFileSystemNode* root = CreateFileSystemNode();
    CMyFileProperties* properties = CreateMyFileProperties();
    properties->SetName("Root");
    properties->m_wAttributes = FILE_ATTR_DIRECTORY;
    root->m_pProperties = properties;
    return root;
}

void ReleaseFoundFileTree(CFileSystemNode* root) {
    if (root == nullptr) return;
    FreeFileTree(root);
}
