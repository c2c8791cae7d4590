// Readers of built found-file trees shared by the tests.
#pragma once

#include <map>
#include <string>

class CFileNode;

// Every file below root by path "a/b/name" (the root's own name left out).
std::map<std::string, CFileNode*> FilesOf(CFileNode* root);
// The last component of a path "a/b/name".
std::string BaseName(const std::string& path);
