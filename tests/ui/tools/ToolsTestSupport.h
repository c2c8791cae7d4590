// Found-file trees made of real nodes for the search and find dialogs' tests.
#pragma once

#include <string>
#include <vector>

#include "app/controllers/WizardServices.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"

namespace toolstest {

// The wizard's message boxes, recorded and answered OK (Yes for a question).
class BoxRecorder : public IPrompter {
public:
    struct Shown {
        std::string text;
        std::string caption;
        u32 style = 0;
    };
    // Null text or caption is stored as an empty string. The answer depends on the low four bits
    // of style alone, so flags above them do not change it; a value other than PROMPT_YESNO there
    // gets OK.
    int MessageBox(IWizardPage*, const char* text, const char* caption, u32 style) override {
        m_shown.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", style});
        return (style & 0xF) == PROMPT_YESNO ? PROMPT_ANSWER_YES : PROMPT_ANSWER_OK;
    }
    // Answers false and adds nothing to m_shown, so a test cannot see this prompt there.
    bool ShowCheckboxPrompt(IWizardPage*, const char*) override { return false; }
    const std::vector<Shown>& ShownBoxes() const { return m_shown; }
    void Clear() { m_shown.clear(); }

private:
    std::vector<Shown> m_shown;
};

constexpr u16 kDir = 0x10;

// The order of the members matters: Dir fills the first two by position, and the ones left out
// keep these defaults.
struct Fields {
    u16 attributes = 0;
    u64 size = 1000;
    u32 valid = 0xFF;
    FILETIME modified = 133000000000000000ull;
};

// The one modified value goes into all three times. The properties are complete before the node is
// attached to its parent.
inline CFileNode* Add(CFileNode* parent, const char* name, Fields fields = {}) {
    CFileNode* node = CreateFileNode();
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = fields.attributes;
    p->m_u64Size = fields.size;
    p->m_dwValidFields = fields.valid;
    p->m_ftModification = fields.modified;
    p->m_ftCreation = fields.modified;
    p->m_ftAccess = fields.modified;
    node->m_pProperties = p;
    AttachChildNode(parent, node);
    return node;
}

inline CFileNode* Dir(CFileNode* parent, const char* name) { return Add(parent, name, {kDir, 0}); }

inline FileTree MakeRoot(const char* name = "Root") {
    FileTree root(CreateFileSystemNode());
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = kDir;
    p->m_dwValidFields = 0xFF;
    root->m_pProperties = p;
    return root;
}

// A null node or one without properties gives an empty string, so a failed search shows up as a
// mismatch and not as a crash.
inline std::string NameOf(const CFileNode* n) {
    return n != nullptr && n->m_pProperties != nullptr ? std::string(n->m_pProperties->GetName()) : std::string();
}

}  // namespace toolstest
