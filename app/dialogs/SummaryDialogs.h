// The result page's summary panel and the about box.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "ui/controls/SearchSuperDlg.h"

class CHyperLink;
class QLabel;

// The summary panel: the headline, the counts line and the destination as a link that opens the
// folder with the written top folders selected.
class CFileSaveDlg : public QWidget {
    Q_OBJECT
public:
    explicit CFileSaveDlg(QWidget* parent = nullptr);
    // The destination (shown cut at 40 characters) and the folders written into it.
    void SetDestination(const std::string& destination, const std::vector<std::string>& paths);
    void SetCounts(int recovered, int toRecover);

    CHyperLink* Link() const { return m_link; }
    QLabel* Headline() const { return m_headline; }
    QLabel* Counts() const { return m_counts; }

private:
    CHyperLink* m_link;
    QLabel* m_headline;
    QLabel* m_counts;
};

// The product's web page, shown and linked in the about box.
inline constexpr const char* kProductWebAddress = "https://www.tarvel-sarvito.example/";

class CAboutVantorDlg : public CSearchSuperDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 396;
    static constexpr int kPicture = 400;  // shown by the picture static 1220
    CAboutVantorDlg();
    CHyperLink* Link() const { return m_link; }

private:
    CHyperLink* m_link;
};
