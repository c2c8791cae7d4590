/*
 * Lays out a summary panel for a finished recovery and a small about box. The panel is built
 * empty, with its link hidden; its owner fills it through SetCounts and SetDestination, which do
 * not depend on each other and may be called again with new values. The about box is complete once
 * constructed and needs only to be shown.
 */
#include "app/dialogs/SummaryDialogs.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/controllers/ResultSummary.h"
#include "resources/Pictures.h"
#include "ui/controls/HyperLink.h"

CFileSaveDlg::CFileSaveDlg(QWidget* parent)
    : QWidget(parent), m_link(new CHyperLink(true, this)), m_headline(new QLabel(this)), m_counts(new QLabel(this)) {
    setObjectName(QStringLiteral("CFileSaveDlg"));
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0xBC, 0xE5, 0xFF));
    setPalette(look);
    m_link->setObjectName(QStringLiteral("1175"));
    m_headline->setObjectName(QStringLiteral("1184"));
    m_counts->setObjectName(QStringLiteral("1176"));
    // The label's font is copied, changed and set back, so only the weight differs from the
    // panel's other texts.
    QFont bold = m_headline->font();
    bold.setBold(true);
    m_headline->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_headline);
    layout->addWidget(m_counts);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Files are saved in:"), this));
    row->addWidget(m_link);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    // The link has no target yet; SetDestination shows it once it has one.
    m_link->hide();
}

void CFileSaveDlg::SetDestination(const std::string& destination, const std::vector<std::string>& paths) {
    std::vector<QString> files;
    files.reserve(paths.size());
    // QString::fromStdString reads the bytes as UTF-8, so the paths must be in that encoding.
    for (const std::string& path : paths) files.push_back(QString::fromStdString(path));
    m_link->SetFilesToSelect(std::move(files));
    // The shown text may be shortened, so the URL is set from the full destination and must not be
    // taken from the label.
    m_link->setText(QString::fromStdString(ShownDestination(destination)));
    m_link->SetURL(QString::fromStdString(destination));
    m_link->show();
}

void CFileSaveDlg::SetCounts(int recovered, int toRecover) {
    // Both texts come from one call with the same two numbers, so the headline and the counts line
    // cannot disagree.
    const ResultSummaryTexts texts = MakeResultSummary(recovered, toRecover);
    m_headline->setText(QString::fromStdString(texts.headline));
    m_counts->setText(QString::fromStdString(texts.counts));
}

CAboutVantorDlg::CAboutVantorDlg() : CSearchSuperDlg(kTemplate), m_link(new CHyperLink(false, this)) {
    setObjectName(QStringLiteral("CAboutVantorDlg"));
    setWindowTitle(QStringLiteral("About Tarvel Sarvito"));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("1220"));
    picture->setPixmap(LoadPicture(kPicture));
    auto* product = new QLabel(QStringLiteral("Tarvel Sarvito 2.1.1 "), this);
    product->setObjectName(QStringLiteral("1176"));
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    auto* visit = new QLabel(QStringLiteral("For the latest product information, please visit:"), this);
    m_link->setObjectName(QStringLiteral("1219"));
    // Text and target use the same constant, so the address shown is the one opened.
    m_link->setText(QString::fromLatin1(kProductWebAddress));
    m_link->SetURL(QString::fromLatin1(kProductWebAddress));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    // As the default button, OK is also pressed by Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(visit);
    texts->addWidget(m_link);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    // The stretch of 1 gives spare width to the texts, while the picture keeps its size at the
    // top.
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}
