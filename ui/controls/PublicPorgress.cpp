/*
 * Sets up a progress bar without text whose palette base is a fixed colour and whose background is
 * not filled.
 */
#include "ui/controls/PublicPorgress.h"

#include "resources/Colors.h"

CPublicPorgress::CPublicPorgress(QWidget* parent) : QProgressBar(parent) {
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColorFromColorref(0xFDFCFB));
    setPalette(pal);
    setTextVisible(false);
}
