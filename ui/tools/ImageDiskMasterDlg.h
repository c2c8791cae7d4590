// The disk-image wizard: a header panel over seven pages (mode, summary, standard destination,
// advanced destination, sector region, copy, success). The standard road copies the whole source
// compressed at "Normal"; the advanced road chooses compression, slice size and a sector range.
// The dialog always ends as cancelled; the caller reads OpenInDeviceList() and the job.
#pragma once

#include <QAbstractSpinBox>
#include <string>

#include "storage/ImageDestination.h"
#include "ui/controls/InterfaceDialog.h"

class CButtonPlus;
class CImageDiskRunDlg;
class CSectorSelectCtrl;
class IStorageDevice;
class IToolPrompter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

struct DiskImageJob {
    std::string sourceCaption;
    u64 totalSectors = 0;
    u64 firstSector = 0;
    u64 lastSector = 0;  // inclusive
    std::string imagePath;
    int compressionLevel = -1;
};

extern const char* const kDefaultImageName;

// The header panel of both image wizards: a picture and the bold title.
class CDIskImagePublicDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    explicit CDIskImagePublicDlg(QWidget* parent = nullptr);
    void SetTitle(const QString& text);
    QString Title() const;

private:
    QLabel* m_title;
};

// A sector number box: 64 bits, where QSpinBox holds an int. Typing reports edited(), the
// arrows stepped(); setting the value from code reports nothing.
class CSectorSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit CSectorSpinBox(QWidget* parent = nullptr);
    void SetMaximum(u64 maximum) { m_maximum = maximum; }
    // The text read as a signed 64-bit decimal number: no leading digits gives 0, a negative 0.
    u64 Value() const;
    void SetValue(u64 value);
    QLineEdit* Edit() const { return lineEdit(); }
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void edited();
    void stepped();

protected:
    StepEnabled stepEnabled() const override;

private:
    u64 m_maximum = 0;
};

class CImageDiskModeChooseDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    explicit CImageDiskModeChooseDlg(QWidget* parent);
    void SetCaption(const std::string& caption);
    QCheckBox* AdvancedBox() const { return m_advanced; }
    QString CaptionText() const;

private:
    QLabel* m_caption;
    QCheckBox* m_advanced;
};

class CImageDiskDiskInfo : public CInterfaceDialog {
    Q_OBJECT
public:
    explicit CImageDiskDiskInfo(QWidget* parent);
    void ShowSummary(const DiskImageJob& job);
    QString Value(int id) const;
    int EnteredFrom() const { return m_from; }
    void SetEnteredFrom(int page) { m_from = page; }
    int GetNextPageIndex() override { return 5; }
    int GetPrevPageIndex() override { return m_from; }

private:
    QLabel* m_values[6];
    int m_from = 2;
};

// The file name edit and its browse button, shared by both destination pages.
class CImagePathBox : public QObject {
    Q_OBJECT
public:
    CImagePathBox(QWidget* page, int editId, int browseId, IToolPrompter* prompter, int y);
    QLineEdit* Edit() const { return m_edit; }
    CButtonPlus* Browse() const { return m_browse; }
    std::string GetImagePath() const;
    // The path the save dialog confirmed (it asked before replacing); empty when none.
    const QString& Confirmed() const { return m_confirmed; }
    void OnBrowse();

private:
    void OnEdited(const QString& text);
    QWidget* m_page;
    QLineEdit* m_edit;
    CButtonPlus* m_browse;
    IToolPrompter* m_prompter;
    QString m_confirmed;
};

class CImageDiskPathChooseDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    CImageDiskPathChooseDlg(QWidget* parent, IToolPrompter* prompter);
    CImagePathBox* Path() const { return m_path; }
    int GetNextPageIndex() override { return 1; }
    int GetPrevPageIndex() override { return 0; }

private:
    CImagePathBox* m_path;
};

class CImageDiskADPathChooseDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    CImageDiskADPathChooseDlg(QWidget* parent, IToolPrompter* prompter);
    CImagePathBox* Path() const { return m_path; }
    // Method 0 and level -1 without compression, else method 2 (zlib) with level 1, 5 or 9.
    void GetCompression(int* method, int* level) const;
    u32 GetSliceSize() const;
    QCheckBox* CompressBox() const { return m_compress; }
    QComboBox* LevelList() const { return m_level; }
    QCheckBox* SplitBox() const { return m_split; }
    QComboBox* SliceList() const { return m_slice; }
    int GetNextPageIndex() override { return 4; }
    int GetPrevPageIndex() override { return 0; }

private:
    CImagePathBox* m_path;
    QCheckBox* m_compress;
    QComboBox* m_level;
    QCheckBox* m_split;
    QComboBox* m_slice;
};

class CImageDiskSetRegionDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    explicit CImageDiskSetRegionDlg(QWidget* parent);
    void SetTotalSectors(u64 total);
    void ReadRegion(u64* first, u64* last);
    CSectorSelectCtrl* Bar() const { return m_bar; }
    CSectorSpinBox* StartEdit() const { return m_start; }
    CSectorSpinBox* EndEdit() const { return m_end; }
    int GetNextPageIndex() override { return 1; }
    int GetPrevPageIndex() override { return 3; }

private:
    void OnBarChanged();
    void OnStartEdited();
    void OnEndEdited();
    CSectorSelectCtrl* m_bar;
    CSectorSpinBox* m_start;
    CSectorSpinBox* m_end;
    u64 m_first = 0;
    u64 m_last = 0;
};

class CImageDiskSuccessDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    explicit CImageDiskSuccessDlg(QWidget* parent);
    void SetImagePath(const std::string& path);
    QCheckBox* OpenBox() const { return m_open; }
    QString PathText() const;

private:
    QLabel* m_path;
    QCheckBox* m_open;
};

class CImageDiskMasterDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    enum Page { kMode = 0, kSummary = 1, kStandard = 2, kAdvanced = 3, kRegion = 4, kCopy = 5, kSuccess = 6 };

    CImageDiskMasterDlg(IStorageDevice* source, const std::string& caption, u32 heads,
                        IToolPrompter* prompter = nullptr, QWidget* parent = nullptr);
    ~CImageDiskMasterDlg() override;

    // A source without sectors is refused before anything is shown.
    int exec() override;
    void OnNext();
    void OnBack();
    void reject() override;
    bool CheckDestination(const std::string& path, const QString& confirmed);
    void StartCopy();

    int CurrentPage() const { return m_current; }
    int OpenInDeviceList() const { return m_openInDeviceList; }
    const DiskImageJob& Job() const { return m_job; }
    bool Copying() const { return m_copying; }
    u32 SliceSize() const { return m_sliceSize; }
    int Method() const { return m_method; }

    CDIskImagePublicDlg* Header() const { return m_header; }
    CImageDiskModeChooseDlg* ModePage() const { return m_mode; }
    CImageDiskDiskInfo* SummaryPage() const { return m_summary; }
    CImageDiskPathChooseDlg* StandardPage() const { return m_standard; }
    CImageDiskADPathChooseDlg* AdvancedPage() const { return m_advancedPage; }
    CImageDiskSetRegionDlg* RegionPage() const { return m_region; }
    CImageDiskRunDlg* RunPage() const { return m_run; }
    CImageDiskSuccessDlg* SuccessPage() const { return m_success; }
    CButtonPlus* NextButton() const { return m_next; }
    CButtonPlus* BackButton() const { return m_back; }
    CButtonPlus* CancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowPageIndex(int index);
    void ReadSettings();
    void ReadRegion();
    void EnterSummary(int from);
    bool CreateImage();
    bool SliceLimitAllows();

    IStorageDevice* m_source;
    IToolPrompter* m_prompter;
    u32 m_heads;
    int m_current = kMode;
    u32 m_destinationFree = 0;
    u64 m_totalSectors = 0;
    int m_openInDeviceList = 0;
    u32 m_sliceSize = 0x7FFFF8;
    int m_method = 0;
    int m_level = -1;
    DiskImageJob m_job;
    ImageSourceFootprint m_footprint;
    bool m_copying = false;
    bool m_closeAfterCopy = false;

    CDIskImagePublicDlg* m_header;
    CImageDiskModeChooseDlg* m_mode;
    CImageDiskDiskInfo* m_summary;
    CImageDiskPathChooseDlg* m_standard;
    CImageDiskADPathChooseDlg* m_advancedPage;
    CImageDiskSetRegionDlg* m_region;
    CImageDiskRunDlg* m_run;
    CImageDiskSuccessDlg* m_success;
    CInterfaceDialog* m_pages[7];
    CButtonPlus* m_next;
    CButtonPlus* m_back;
    CButtonPlus* m_cancel;
};

// The number of slices of sliceSectors that an uncompressed copy of sectorCount sectors needs.
u64 UncompressedSliceCount(u64 sectorCount, u32 sliceSectors);
