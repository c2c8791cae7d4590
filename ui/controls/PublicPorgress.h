// The progress bar of the disk-image copy page: it takes its parent's ground, and what it draws
// inside it is on 0xFDFCFB.
#pragma once

#include <QProgressBar>

class CPublicPorgress : public QProgressBar {
    Q_OBJECT
public:
    explicit CPublicPorgress(QWidget* parent = nullptr);
};
