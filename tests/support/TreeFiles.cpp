/*
 * Walks a found-file tree breadth first and maps the path of each file to its node, and cuts paths
 * down to their last component.
 */
#include "tests/support/TreeFiles.h"

#include <deque>
#include <utility>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"

std::map<std::string, CFileNode*> FilesOf(CFileNode* root) {
    std::map<std::string, CFileNode*> out;
    std::deque<std::pair<CFileNode*, std::string>> todo;
    // Starting at the children with an empty prefix keeps the root's name out of the paths.
    for (CFileNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back({c, ""});
    while (!todo.empty()) {
        // A copy, because pop_front destroys the queued element.
        auto [node, prefix] = todo.front();
        todo.pop_front();
        const std::string path = prefix + node->m_pProperties->GetName();
        if (node->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY) {
            for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back({c, path + "/"});
        } else {
            // When two files share a path, the one visited later replaces the earlier.
            out[path] = node;
        }
    }
    return out;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
