// The wizard sheet that fills the main window's view. It holds no page yet.
#pragma once

#include <QWidget>

class CWizardSheet : public QWidget {
    Q_OBJECT
public:
    explicit CWizardSheet(QWidget* parent = nullptr);
};
