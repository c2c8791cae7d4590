/*
 * Centres a parentless dialog on the main window and ties their native windows together.
 */
#include "app/dialogs/DialogPlacement.h"

#include <QWidget>
#include <QWindow>

#include "ui/controls/WaitingDlg.h"

void PlaceOverMainWindow(QWidget* dialog) {
    QWidget* main = FindMainWindow();
    if (main == nullptr || main == dialog) return;
    main = main->window();
    dialog->adjustSize();
    // Asking for the id creates the native window; before that windowHandle may be null and the
    // tie would be skipped.
    dialog->winId();
    if (dialog->windowHandle() != nullptr && main->windowHandle() != nullptr)
        dialog->windowHandle()->setTransientParent(main->windowHandle());
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(main->frameGeometry().center());
    dialog->move(frame.topLeft());
}
