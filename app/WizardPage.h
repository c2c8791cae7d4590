// The base of every wizard page: a child of the sheet that paints the wizard's blue ground and
// lets the page draw its pictures and texts over it, lays its controls out on resize, and links
// the page to its controller (neither owns the other).
#pragma once

#include <QWidget>

#include "app/controllers/WizardServices.h"

class QPainter;

class CWizardPage : public QWidget, public IWizardPage {
    Q_OBJECT
public:
    // The frame's Ctrl+O command, sent to the page that is showing.
    static constexpr int kOpenRawImageCommand = 32777;

    CWizardPage(int pageIndex, int windowId, QWidget* parent = nullptr);

    IWizardPageController* GetController() override { return m_pController; }
    u32 GetHelpContextId() override;
    void SetController(IWizardPageController* controller) { m_pController = controller; }

    int PageIndex() const { return m_pageIndex; }
    int WindowId() const { return m_windowId; }

    // A frame command sent to the page that is showing; false when the page does not answer it.
    virtual bool OnCommand(int /*commandId*/) { return false; }

protected:
    // Lays the page's controls out for a new size; the base does nothing.
    virtual void OnSizePage(int /*cx*/, int /*cy*/) {}
    // Draws the page's pictures and texts over the ground; the base draws nothing.
    virtual void DrawPage(QPainter& /*painter*/) {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_pageIndex;
    int m_windowId;
    IWizardPageController* m_pController = nullptr;
};

// The light colour of the pages' panels (COLORREF).
inline constexpr u32 kPagePanelColour = 0xFFE5BC;
// The device pages' panel under the header strip: only its two top corners are rounded.
void DrawDevicePagePanel(QPainter& p, int w, int h);

// A page whose own window is not built yet: its ids and its controller, drawing nothing.
class CPlaceholderPage : public CWizardPage {
    Q_OBJECT
public:
    CPlaceholderPage(int pageIndex, QWidget* parent = nullptr) : CWizardPage(pageIndex, 1300 + pageIndex, parent) {}
};
