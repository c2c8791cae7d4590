#include "app/WizardSheet.h"

CWizardSheet::CWizardSheet(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("WizardSheet")); }
