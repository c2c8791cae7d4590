// What the controllers reach outside themselves: the sheet and its pages, message boxes, progress
// dialogs and tool dialogs. The controllers hold no widget; the window program implements these
// interfaces with its pages and dialogs, the headless implementations (Headless.h) give each call
// only its effect on the controller: a choice, a cancel, a path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "scan/LostPartitionSearch.h"

class CFileSystemNode;
class CSearchedPartitionInfo;
class IDIRBuildCallback;
class IIntelligentSearchCallback;
class IStorageDevice;
class IWizardPageController;
struct NodeStatistics;

// One row of a device view: what a controller hands to the view for each device it lists.
struct DeviceItemInfo {
    u32 kind = 0;          // picture: 0 floppy, 2 volume, 6 volume on a USB disk, ...
    std::string name;
    u64 sectorCount = 0;   // shown as a size; 0 shows nothing
    std::string information;
    void* itemData = nullptr;
};

// The device list of a device page: rows in display order, at most one selected.
class IDeviceView {
public:
    virtual ~IDeviceView() = default;
    virtual void AddItem(const DeviceItemInfo& item) = 0;
    // Removes one row; nothing for an index out of range.
    virtual void DeleteItem(int index) = 0;
    virtual void DeleteAllItems() = 0;
    // Index of the selected row, -1 when none.
    virtual int GetSelectedIndex() = 0;
    // The row's item data; null for an index out of range.
    virtual void* GetItemData(int index) = 0;
    virtual void ClearSelection() = 0;
};

// The chooser of the found-file-systems pages (7 and 8): one row per candidate of a complete
// scan, each with a check box. The rows point at the candidates, which the page's controller
// owns; the chooser never frees them.
class IPartitionChooser {
public:
    virtual ~IPartitionChooser() = default;
    // Replaces every row with the rows of these candidates (FoundPartitionRows.h), checking in
    // advance the preferred ones, at most limit of them. Limit 1 first marks the best candidate
    // alone as chosen (it changes m_dwChosen of every candidate).
    virtual void FillPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates) = 0;
    // Drops every row; the controller calls it before it frees the candidates.
    virtual void DeleteAllPartitions() = 0;
    virtual int GetRowCount() = 0;
    virtual int GetCheckedCount() = 0;
    // 0 for a row that does not exist.
    virtual int IsRowChecked(int row) = 0;
    // The row's candidate; null for a row that does not exist.
    virtual CSearchedPartitionInfo* GetPartitionInfo(int row) = 0;
    // The device scanned, shown above the layout: kind 0 disk, 1 USB disk, 2 disk image,
    // 3 partition; an empty name shows nothing.
    virtual void SetSource(u32 kind, const std::string& name, u64 sectorCount) = 0;
};

// The found-files page's file view as the destination step reads it: the counters of the checked
// files and the trees to write.
class IFileView {
public:
    virtual ~IFileView() = default;
    virtual void GetStatistics(NodeStatistics* out) = 0;
    // The file-system nodes under "Root" whose check state is not 0, in sibling order.
    virtual std::vector<CFileSystemNode*> GetCheckedTrees() = 0;
};

// The found-files page (page 9) as its controller sees it. The controller owns the tree; the page
// shows it and lets go of it before the controller frees it.
class IFoundFilesView {
public:
    virtual ~IFoundFilesView() = default;
    // Shows a tree (null shows nothing) in place of the one shown before.
    virtual void SetTree(CFileSystemNode* root) = 0;
    // Forgets the tree shown: once this returns no list, thumbnail loader or search result holds
    // one of its nodes, so the controller may free it.
    virtual void Reset() = 0;
};

// The destination page (page 6) as its controller sees it.
class IDestinationPage {
public:
    virtual ~IDestinationPage() = default;
    // The path typed or chosen, trailing blanks removed.
    virtual std::string GetDestinationPath() = 0;
    // 1 when the destination's file system has room for the selected bytes; otherwise the page
    // says "The free space is not enough, please select other drive." and answers 0.
    virtual int CheckFreeSpace() = 0;
    // The checked bytes and files of the selection, shown on the page and used by CheckFreeSpace.
    virtual void SetSelection(u64 checkedBytes, int checkedFiles) = 0;
    // Forgets the destination and refills the folder tree.
    virtual void ResetDestination() = 0;
};

// A wizard page as its controller and the sheet see it.
class IWizardPage {
public:
    virtual ~IWizardPage() = default;
    virtual IWizardPageController* GetController() = 0;
    virtual u32 GetHelpContextId() = 0;
    // The device pages' list of devices; null on the other pages.
    virtual IDeviceView* GetDeviceView() { return nullptr; }
    // The found-file-systems pages' chooser; null on the other pages.
    virtual IPartitionChooser* GetPartitionChooser() { return nullptr; }
    // Page 4's "Full Scan" box: the controller unticks it when the page is left.
    virtual void SetFullScanBox(bool /*checked*/) {}
    // The found-files page's file view; null on the other pages.
    virtual IFileView* GetFileView() { return nullptr; }
    // The destination page's path and free-space check; null on the other pages.
    virtual IDestinationPage* GetDestinationPage() { return nullptr; }
    // The found-files page's view of the tree; null on the other pages.
    virtual IFoundFilesView* GetFoundFilesView() { return nullptr; }
};

// The wizard sheet and the main window around it.
class ISheetHost {
public:
    virtual ~ISheetHost() = default;
    virtual void ShowPage(int index) = 0;
    virtual int GetCurrentPageIndex() = 0;
    virtual IWizardPage* GetPage(int index) = 0;
    // While a long operation runs the main window is disabled, so no button of the sheet can be
    // pressed meanwhile.
    virtual void EnableMainWindow(bool enable) = 0;
    // The waiting box shown while devices are collected.
    virtual void ShowWaitingBox(bool show) = 0;
    virtual void SetWaitCursor(bool wait) = 0;
    virtual void ShowHelpTopic(u32 topicId) = 0;
};

// Message box styles and answers, with the values the dialog layer uses.
enum PromptStyle : u32 {
    PROMPT_OK = 0x0,
    PROMPT_YESNO = 0x4,
    PROMPT_ICON_QUESTION = 0x20,
    PROMPT_ICON_EXCLAMATION = 0x30,
    PROMPT_ICON_INFORMATION = 0x40,
    PROMPT_DEFAULT_BUTTON2 = 0x100,
};
enum PromptAnswer : int { PROMPT_ANSWER_OK = 1, PROMPT_ANSWER_YES = 6, PROMPT_ANSWER_NO = 7 };

// The caption of the wizard's message boxes.
constexpr const char* kPromptCaption = "SV";

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // A modal message box; owner is the page it belongs to, or null for the active window.
    virtual int MessageBox(IWizardPage* owner, const char* text, const char* caption, u32 style) = 0;
    // The information box with a "Don't show this message again." check box; answers whether the
    // box was ticked when it was closed with OK.
    virtual bool ShowCheckboxPrompt(IWizardPage* owner, const char* text) = 0;
};

// The directory-build progress dialog: modeless over the disabled main window while a tree is
// built. Its callback runs on the builder's worker; the cancel flag is set on the user-interface
// thread once the user confirmed Cancel.
class IBuildDirectoryDialog {
public:
    virtual ~IBuildDirectoryDialog() = default;  // destroys the dialog
    virtual void Show() = 0;
    virtual IDIRBuildCallback* GetCallback() = 0;
    virtual bool IsCancelled() = 0;
    virtual void EndDialog() = 0;
};

// The complete-scan dialog ("Intelligent Searching"). Unlike the window it stands for it has no
// parent window: a dialog owned by the disabled main window would be disabled too, and its
// Cancel could never be pressed. The callback runs on the scan's worker.
class IIntelligentSearchDialog {
public:
    virtual ~IIntelligentSearchDialog() = default;  // destroys the dialog
    virtual void Show() = 0;
    virtual IIntelligentSearchCallback* GetCallback() = 0;
    // Whether the user confirmed Cancel.
    virtual bool WasCancelled() = 0;
    virtual void EndDialog() = 0;
};

// The lost-partition search dialog ("Quick Partition Searching"), parentless for the same
// reason. It collects the partitions the search reports; their window devices belong to the
// dialog until they are taken, and the dialog frees those never taken.
class ILostPartitionSearchDialog {
public:
    virtual ~ILostPartitionSearchDialog() = default;  // destroys the dialog
    virtual void Show() = 0;
    virtual IPartitionSearchCallback* GetCallback() = 0;
    // Whether the user confirmed Cancel ("Do you want to stop searching?").
    virtual bool WasCancelled() = 0;
    virtual void EndDialog() = 0;
    // Moves the partitions collected so far, in the order found, to the end of out.
    virtual void TakeFoundPartitions(std::vector<LostPartitionRecord>& out) = 0;
};

// The modal recovering dialog of the destination step: it writes every checked tree of the
// selection into the destination folder (the writer's folder walk, on a worker) and keeps the
// counts and the folders made.
class IRecoveringDialog {
public:
    virtual ~IRecoveringDialog() = default;  // destroys the dialog
    virtual void Run(IFileView* selection, IStorageDevice* source, const std::string& destination) = 0;
    // The checked files the run had to write, and those it wrote.
    virtual int GetFileCount() = 0;
    virtual int GetRecoveredCount() = 0;
    // One path per tree written, in the order written.
    virtual std::vector<std::string> GetSavedPaths() = 0;
    // Encrypted files written in their raw import form.
    virtual u32 GetEncryptedRawFiles() = 0;
};

class IProgressDialogFactory {
public:
    virtual ~IProgressDialogFactory() = default;
    virtual std::unique_ptr<IRecoveringDialog> CreateRecoveringDialog() = 0;
    virtual std::unique_ptr<IBuildDirectoryDialog> CreateBuildDirectoryDialog() = 0;
    virtual std::unique_ptr<IIntelligentSearchDialog> CreateIntelligentSearchDialog() = 0;
    virtual std::unique_ptr<ILostPartitionSearchDialog> CreateLostPartitionSearchDialog() = 0;
    // The dialog of a scan-state save or restore: a directory-build dialog with this title
    // ("Save recovery states", "Restore previous recovery") whose Cancel is hidden and ignored.
    virtual std::unique_ptr<IBuildDirectoryDialog> CreateStateDialog(const char* /*title*/) {
        return CreateBuildDirectoryDialog();
    }
};

// What the disk-image wizard answers when it made an image and lists it: the path of its index
// file and the sector range it copied.
struct CreatedDiskImage {
    std::string indexPath;
    u64 firstSector = 0;
    u64 endSector = 0;  // one past the last
};

// The modal tools that the device pages open through their controllers.
class IToolDialogs {
public:
    virtual ~IToolDialogs() = default;
    // The advanced settings dialog; form 1 is the device pages' form, whose carving page offers
    // the carving-only choice. Answers the dialog's result.
    virtual int ShowAdvancedSettings(int form) = 0;
    // Ctrl+O on the complete recovery's device page: the file-open dialog ("ImageFile(*.vlv)",
    // "Raw Image File(*.*)"). True with the chosen path, false when the user cancelled.
    virtual bool ChooseRawImageFile(std::string* path) = 0;
    // The disk-image wizard on a device, with the caption and heads per cylinder of its source.
    // True when it made an image and lists it.
    virtual bool RunDiskImageWizard(IStorageDevice* source, const std::string& caption, u32 heads,
                                    CreatedDiskImage* created) = 0;
    // The open-image wizard: true with the path of the chosen index file.
    virtual bool RunOpenImageWizard(std::string* indexPath) = 0;
};

// What the index file of a sliced disk image says about the image.
struct SlicedImageInfo {
    std::string sourceName;  // the name of the device that was imaged
    u64 sectorCount = 0;
    u32 heads = 255;         // heads per cylinder of that device
};

// The one way the controllers open a sliced disk image (an index file and its slices).
class IImageOpener {
public:
    virtual ~IImageOpener() = default;
    // The image as a device, its slice files checked; null when the path is not such an image
    // or a slice is missing.
    virtual std::unique_ptr<IStorageDevice> OpenSlicedImage(const std::string& indexPath) = 0;
    // The facts of its index file; false when it cannot be read.
    virtual bool ReadImageInfo(const std::string& indexPath, SlicedImageInfo* info) = 0;
};

// Refuses every image: this program does not read sliced images yet.
class NoImageOpener : public IImageOpener {
public:
    std::unique_ptr<IStorageDevice> OpenSlicedImage(const std::string&) override { return nullptr; }
    bool ReadImageInfo(const std::string&, SlicedImageInfo*) override { return false; }
};
