// The trees that the wizard's steps hand on to the found-files page.
#pragma once

#include <memory>

#include "filesystems/FileNode.h"

// A new virtual root named "Root", a directory with nothing else set, that holds the trees of
// a run as its children.
CFileSystemNode* CreateRootNode();

// Frees a tree handed to the found-files page: a whole tree with its properties, or, for a
// "Deleted Files" view whose deeper nodes share the properties of the tree it was copied from,
// only its two own roots' properties and then its nodes. Nothing for null.
void ReleaseFoundFileTree(CFileSystemNode* root);
