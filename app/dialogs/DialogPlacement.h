// Where the wizard's dialogs go: they have no parent (a dialog owned by the disabled main window
// would be disabled too), so they are put over the main window by hand and kept above it.
#pragma once

class QWidget;

// Keeps the dialog above the main window and centres it there; nothing without a main window.
void PlaceOverMainWindow(QWidget* dialog);
