// The found-files step and its page's view: the page is told every tree the controller takes,
// and lets go of a tree before the controller frees it (a new tree, a reset, the wizard going).
// Under the sanitizer run a view that read a freed tree would be caught here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controllers/FoundFileTrees.h"
#include "filesystems/FileProperties.h"
#include "tests/controllers/WizardFixture.h"

namespace {

CFileSystemNode* SmallTree(const char* name) {
    CFileSystemNode* root = CreateFileSystemNode();
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = 0x10;
    p->m_dwValidFields = 0xFF;
    root->m_pProperties = p;
    for (int i = 0; i < 3; ++i) {
        CFileNode* file = CreateFileNode();
        CMyFileProperties* f = CreateMyFileProperties();
        f->SetName(("f" + std::to_string(i) + ".jpg").c_str());
        f->m_dwValidFields = 0xFF;
        f->m_u64Size = 100;
        file->m_pProperties = f;
        AttachChildNode(root, file);
    }
    root->RecomputeStatistics();
    return root;
}

// A page that reads its whole tree whenever it lets go of it, as lists and a thumbnail loader
// still holding nodes would.
class ReadingView : public IFoundFilesView {
public:
    void SetTree(CFileSystemNode* root) override {
        m_shown = root;
        m_events.push_back(std::string("show ") + (root ? root->m_pProperties->GetName() : "none"));
    }
    void Reset() override {
        std::string seen = "reset";
        if (m_shown != nullptr) {
            seen += std::string(" ") + m_shown->m_pProperties->GetName();
            for (CFileNode* c = m_shown->m_pFirstChild; c != nullptr; c = c->m_pNextSibling)
                seen += std::string(" ") + c->m_pProperties->GetName();
        }
        m_events.push_back(seen);
        m_shown = nullptr;
    }
    std::vector<std::string> m_events;

private:
    CFileSystemNode* m_shown = nullptr;
};

class ViewPage : public HeadlessPage {
public:
    ViewPage() : HeadlessPage(PAGE_FILE_SELECT, 23, false) {}
    IFoundFilesView* GetFoundFilesView() override { return &view; }
    ReadingView view;
};

TEST(FoundFilesView, ThePageLetsGoOfEachTreeBeforeItIsFreed) {
    HeadlessWizard w;
    ViewPage page;
    CFileSelectController& controller = w.context->FileSelect();
    controller.SetPage(&page);
    controller.SetTree(SmallTree("A"));
    controller.SetTree(SmallTree("B"));  // A goes
    controller.Reset();                  // B goes
    controller.SetTree(SmallTree("C"));
    w.context->DetachPages();  // the wizard going: the page lets go, the controller keeps C
    EXPECT_NE(controller.GetTree(), nullptr);
    EXPECT_EQ(page.view.m_events,
              (std::vector<std::string>{"show A", "reset A f2.jpg f1.jpg f0.jpg", "show B", "reset B f2.jpg f1.jpg f0.jpg",
                                        "show C", "reset C f2.jpg f1.jpg f0.jpg"}));
}

TEST(FoundFilesView, TheHeadlessPageRecordsWhatItShows) {
    HeadlessWizard w;
    HeadlessFoundFilesView* view = w.sheet.Page(PAGE_FILE_SELECT).FoundFiles();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(w.sheet.Page(PAGE_SAVE_FILE).FoundFiles(), nullptr);
    CFileSystemNode* tree = SmallTree("A");
    w.context->FileSelect().SetTree(tree);
    EXPECT_EQ(view->Shown(), tree);
    w.context->FileSelect().Reset();
    EXPECT_EQ(view->Shown(), nullptr);
    EXPECT_EQ(view->TreesShown(), 1);
    EXPECT_EQ(view->Resets(), 1);
}

}  // namespace
