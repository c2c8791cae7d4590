// What the controllers reach outside themselves: the sheet and its pages, message boxes, progress
// dialogs and tool dialogs. The controllers hold no widget; the window program implements these
// interfaces with its pages and dialogs, the headless implementations (Headless.h) give each call
// only its effect on the controller: a choice, a cancel, a path.
#pragma once

#include <memory>
#include <string>

#include "platform/Types.h"

class IDIRBuildCallback;
class IWizardPageController;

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
    virtual void DeleteAllItems() = 0;
    // Index of the selected row, -1 when none.
    virtual int GetSelectedIndex() = 0;
    // The row's item data; null for an index out of range.
    virtual void* GetItemData(int index) = 0;
    virtual void ClearSelection() = 0;
};

// A wizard page as its controller and the sheet see it.
class IWizardPage {
public:
    virtual ~IWizardPage() = default;
    virtual IWizardPageController* GetController() = 0;
    virtual u32 GetHelpContextId() = 0;
    // The device pages' list of devices; null on the other pages.
    virtual IDeviceView* GetDeviceView() { return nullptr; }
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

class IProgressDialogFactory {
public:
    virtual ~IProgressDialogFactory() = default;
    virtual std::unique_ptr<IBuildDirectoryDialog> CreateBuildDirectoryDialog() = 0;
};

// The modal tools that the device pages open through their controllers.
class IToolDialogs {
public:
    virtual ~IToolDialogs() = default;
    // The advanced settings dialog; form 1 is the device pages' form, whose carving page offers
    // the carving-only choice. Answers the dialog's result.
    virtual int ShowAdvancedSettings(int form) = 0;
};
