// The found-files step, common to every mode: it holds the tree the mode's last step produced and
// hands the user's checked files on to the destination step.
#pragma once

#include <vector>

#include "app/controllers/WizardPageControllerBase.h"

class CFileSystemNode;
class IStorageDevice;

// A file view over a "Root" tree: its counters and the checked file-system nodes under it. The
// controller reads the found-files page's view through this while the page has none of its own.
class TreeFileView : public IFileView {
public:
    void SetTree(CFileSystemNode* root) { m_pRoot = root; }
    void GetStatistics(NodeStatistics* out) override;
    std::vector<CFileSystemNode*> GetCheckedTrees() override;

private:
    CFileSystemNode* m_pRoot = nullptr;
};

class CFileSelectController : public WizardPageControllerBase<IFileSelectController> {
public:
    explicit CFileSelectController(WizardContext& context);
    ~CFileSelectController() override;
    static CFileSelectController* GetInstance();

    // The page is shown only while it holds a tree.
    void Activate() override;
    // Going back drops the found files, so it asks first.
    void OnBack() override;
    // Checked files go on to the destination step.
    void OnNext() override;
    int GetStateId() override { return STATE_ID_FILE_SELECT; }
    // The held tree, in its own section.
    int SaveState(IRSData* writer, IDIRBuildCallback* progress) override;
    // The saved tree under a new "Root", held and shown as SetTree does, without saving; 0 when
    // the section holds no tree.
    int LoadState(IRSData* reader, IDIRBuildCallback* progress) override;
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    ControllerSource* GetSource(ControllerSource* source) override { return PredecessorSource(source); }
    // The page lets go of the tree, then the tree is freed.
    void Reset() override;

    // Takes the found-file tree (a "Root" node) of the step before; owned from now on, and shown
    // by the page. Called before Activate. In complete and partition recovery the run's state is
    // saved then.
    void SetTree(CFileSystemNode* root);
    CFileSystemNode* GetTree() const { return m_pTree; }

    // The device the found files are read from: the record's device for a disk, volume or image
    // source, the partition window of a lost partition; null when there is none.
    IStorageDevice* GetSourceDevice();
    // The page's file view, or the view over the held tree when the page has none.
    IFileView* GetFileView();

private:
    // Holds the tree (freeing one held before) and hands it to the view.
    void HoldTree(CFileSystemNode* root);
    IFoundFilesView* FoundFilesView() const;

    CFileSystemNode* m_pTree = nullptr;
    TreeFileView m_treeView;
};
