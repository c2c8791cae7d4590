/*
 * Turns numeric ids into pixmaps painted at run time. A request looks its id up in a sorted
 * constant table, then tries the application's pixmap cache, and on a miss goes through one switch
 * to the painter for that kind of picture, whose result is cached and returned. Painters that need
 * an icon ask the installed theme, which is set up on the first such request. The legend is
 * assembled from other pictures of the table, so painting can re-enter the lookup. It all rests on
 * QPixmap, so a GUI application object must exist first.
 */
#include "resources/Pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <algorithm>
#include <iterator>

#include "resources/Colors.h"

namespace {

using S = ButtonPictureState;
// The button states as plain ints, because a table row keeps its variant in an int field that
// other makers fill with overlay or banner numbers. MakePicture casts the value back to
// ButtonPictureState, so these must stay in step with that enum.
constexpr int kNormal = static_cast<int>(S::Normal);
constexpr int kHover = static_cast<int>(S::Hover);
constexpr int kPressed = static_cast<int>(S::Pressed);
constexpr int kDisabled = static_cast<int>(S::Disabled);

// Sorted by id. The button sets list their states in the order the windows load them.
constexpr PictureEntry kPictures[] = {
    // The wizard's strips, pictures and buttons: normal, hover, pressed, disabled.
    {130, 551, 193, PictureMaker::Banner, "Sarvito", "", kModePicture},
    {131, 672, 141, PictureMaker::Banner, "", "", kBoxBackground},
    {133, 38, 51, PictureMaker::Button, "", "software-update-available", kNormal},
    {134, 38, 51, PictureMaker::Button, "", "software-update-available", kHover},
    {135, 38, 51, PictureMaker::Button, "", "software-update-available", kDisabled},
    {136, 38, 51, PictureMaker::Button, "", "help-browser", kNormal},
    {137, 38, 51, PictureMaker::Button, "", "help-browser", kHover},
    {138, 38, 51, PictureMaker::Button, "", "help-browser", kDisabled},
    {139, 90, 85, PictureMaker::Button, "Deleted", "user-trash-full", kNormal},
    {140, 90, 85, PictureMaker::Button, "Deleted", "user-trash-full", kHover},
    {141, 90, 85, PictureMaker::Button, "Deleted", "user-trash-full", kPressed},
    {142, 90, 85, PictureMaker::Button, "Complete", "drive-harddisk", kNormal},
    {143, 90, 85, PictureMaker::Button, "Complete", "drive-harddisk", kHover},
    {144, 90, 85, PictureMaker::Button, "Complete", "drive-harddisk", kPressed},
    {145, 90, 85, PictureMaker::Button, "Partition", "drive-multidisk", kNormal},
    {146, 90, 85, PictureMaker::Button, "Partition", "drive-multidisk", kHover},
    {147, 90, 85, PictureMaker::Button, "Partition", "drive-multidisk", kPressed},
    {148, 676, 43, PictureMaker::Banner, "", "", kFooterStrip},
    {149, 121, 38, PictureMaker::Button, "Home", "go-home", kNormal},
    {150, 121, 38, PictureMaker::Button, "Home", "go-home", kHover},
    {151, 121, 38, PictureMaker::Button, "Home", "go-home", kPressed},
    {152, 121, 38, PictureMaker::Button, "Home", "go-home", kDisabled},
    {153, 121, 38, PictureMaker::Button, "Next", "go-next", kNormal},
    {154, 121, 38, PictureMaker::Button, "Next", "go-next", kHover},
    {156, 121, 38, PictureMaker::Button, "Next", "go-next", kDisabled},
    {157, 121, 38, PictureMaker::Button, "Back", "go-previous", kNormal},
    {158, 121, 38, PictureMaker::Button, "Back", "go-previous", kHover},
    {159, 121, 38, PictureMaker::Button, "Back", "go-previous", kPressed},
    {160, 121, 38, PictureMaker::Button, "Back", "go-previous", kDisabled},
    {161, 116, 40, PictureMaker::Button, "Settings", "preferences-system", kNormal},
    {162, 116, 40, PictureMaker::Button, "Settings", "preferences-system", kHover},
    {163, 116, 40, PictureMaker::Button, "Settings", "preferences-system", kPressed},
    {164, 116, 40, PictureMaker::Button, "Settings", "preferences-system", kDisabled},
    {165, 116, 40, PictureMaker::Button, "Refresh", "view-refresh", kNormal},
    {166, 116, 40, PictureMaker::Button, "Refresh", "view-refresh", kHover},
    {167, 116, 40, PictureMaker::Button, "Refresh", "view-refresh", kPressed},
    {168, 116, 40, PictureMaker::Button, "Refresh", "view-refresh", kDisabled},
    {169, 116, 40, PictureMaker::Button, "Image", "media-optical", kNormal},
    {170, 116, 40, PictureMaker::Button, "Image", "media-optical", kHover},
    {171, 116, 40, PictureMaker::Button, "Image", "media-optical", kPressed},
    {172, 116, 40, PictureMaker::Button, "Image", "media-optical", kDisabled},
    {173, 120, 40, PictureMaker::Button, "Settings", "preferences-system", kNormal},
    {174, 120, 40, PictureMaker::Button, "Settings", "preferences-system", kHover},
    {175, 120, 40, PictureMaker::Button, "Settings", "preferences-system", kPressed},
    {176, 120, 40, PictureMaker::Button, "Settings", "preferences-system", kDisabled},
    // The result page's way back to the found files.
    {177, 148, 35, PictureMaker::Button, "Found Files", "go-previous", kNormal},
    {178, 148, 35, PictureMaker::Button, "Found Files", "go-previous", kHover},
    {179, 148, 35, PictureMaker::Button, "Found Files", "go-previous", kPressed},
    // The found-files page's Find, Search and Preview buttons: normal, hover, pressed, disabled.
    {180, 146, 41, PictureMaker::Button, "Find", "edit-find", kNormal},
    {181, 146, 41, PictureMaker::Button, "Find", "edit-find", kHover},
    {182, 146, 41, PictureMaker::Button, "Find", "edit-find", kPressed},
    {183, 146, 41, PictureMaker::Button, "Find", "edit-find", kDisabled},
    {184, 114, 41, PictureMaker::Button, "Search", "system-search", kNormal},
    {185, 114, 41, PictureMaker::Button, "Search", "system-search", kHover},
    {186, 114, 41, PictureMaker::Button, "Search", "system-search", kPressed},
    {187, 114, 41, PictureMaker::Button, "Search", "system-search", kDisabled},
    {188, 116, 41, PictureMaker::Button, "Preview", "document-print-preview", kNormal},
    {189, 116, 41, PictureMaker::Button, "Preview", "document-print-preview", kHover},
    {190, 116, 41, PictureMaker::Button, "Preview", "document-print-preview", kPressed},
    {191, 116, 41, PictureMaker::Button, "Preview", "document-print-preview", kDisabled},
    // The file list's tool buttons: normal, hover, pressed, disabled.
    {192, 75, 24, PictureMaker::Button, "View", "image-x-generic", kNormal},
    {193, 75, 24, PictureMaker::Button, "View", "image-x-generic", kHover},
    {194, 75, 24, PictureMaker::Button, "View", "image-x-generic", kPressed},
    {195, 75, 24, PictureMaker::Button, "View", "image-x-generic", kDisabled},
    {196, 75, 24, PictureMaker::Button, "Select", "edit-select-all", kNormal},
    {197, 75, 24, PictureMaker::Button, "Select", "edit-select-all", kHover},
    {198, 75, 24, PictureMaker::Button, "Select", "edit-select-all", kPressed},
    {199, 75, 24, PictureMaker::Button, "Select", "edit-select-all", kDisabled},
    {200, 75, 24, PictureMaker::Button, "Deselect", "edit-clear", kNormal},
    {201, 75, 24, PictureMaker::Button, "Deselect", "edit-clear", kHover},
    {202, 75, 24, PictureMaker::Button, "Deselect", "edit-clear", kPressed},
    {203, 75, 24, PictureMaker::Button, "Deselect", "edit-clear", kDisabled},
    {204, 75, 24, PictureMaker::Button, "State", "dialog-information", kNormal},
    {205, 75, 24, PictureMaker::Button, "State", "dialog-information", kHover},
    {206, 75, 24, PictureMaker::Button, "State", "dialog-information", kPressed},
    {207, 75, 24, PictureMaker::Button, "State", "dialog-information", kDisabled},
    {208, 64, 16, PictureMaker::CheckStrip, "", "", 0},
    // The found-file-systems chooser's partition icon, in every name cell and layout block.
    {210, 20, 20, PictureMaker::DeviceIcon, "", "drive-harddisk", kNoOverlay},
    {211, 48, 48, PictureMaker::DeviceIcon, "", "drive-harddisk", kNoOverlay},
    {212, 48, 48, PictureMaker::DeviceIcon, "", "drive-harddisk", kPartitionBarOverlay},
    {213, 48, 48, PictureMaker::DeviceIcon, "", "media-floppy", kNoOverlay},
    {214, 121, 38, PictureMaker::Button, "Next", "go-next", kPressed},
    {314, 64, 16, PictureMaker::CheckStrip, "", "", 0},
    // The search dialog's OK and Cancel, the find dialog's Close and Find Next.
    {336, 85, 30, PictureMaker::Button, "OK", "object-select", kDisabled},
    // The Cancel and Abort button of the progress and tool dialogs: pressed, normal, hover, disabled.
    {337, 85, 30, PictureMaker::Button, "Cancel", "process-stop", kPressed},
    {338, 85, 30, PictureMaker::Button, "Cancel", "process-stop", kNormal},
    {339, 85, 30, PictureMaker::Button, "Cancel", "process-stop", kHover},
    {340, 85, 30, PictureMaker::Button, "Cancel", "process-stop", kDisabled},
    {341, 85, 30, PictureMaker::Button, "OK", "object-select", kPressed},
    {342, 85, 30, PictureMaker::Button, "OK", "object-select", kNormal},
    {343, 85, 30, PictureMaker::Button, "OK", "object-select", kHover},
    {344, 85, 30, PictureMaker::Button, "Close", "window-close", kPressed},
    {345, 85, 30, PictureMaker::Button, "Close", "window-close", kNormal},
    {346, 85, 30, PictureMaker::Button, "Close", "window-close", kHover},
    {347, 85, 30, PictureMaker::Button, "Close", "window-close", kDisabled},
    {348, 85, 30, PictureMaker::Button, "Find Next", "edit-find", kPressed},
    {349, 85, 30, PictureMaker::Button, "Find Next", "edit-find", kNormal},
    {350, 85, 30, PictureMaker::Button, "Find Next", "edit-find", kHover},
    {351, 85, 30, PictureMaker::Button, "Find Next", "edit-find", kDisabled},
    {352, 48, 48, PictureMaker::DeviceIcon, "", "document-open-recent", kNoOverlay},
    {353, 48, 48, PictureMaker::DeviceIcon, "", "media-optical", kNoOverlay},
    {354, 48, 48, PictureMaker::DeviceIcon, "", "drive-harddisk", kMagnifierOverlay},
    {357, 80, 16, PictureMaker::FolderStrip, "", "", 0},
    {358, 48, 48, PictureMaker::DeviceIcon, "", "drive-removable-media", kNoOverlay},
    {359, 38, 51, PictureMaker::Button, "", "software-update-available", kPressed},
    {360, 38, 51, PictureMaker::Button, "", "help-browser", kPressed},
    {392, 9, 11, PictureMaker::DeletedOverlay, "", "", 0},
    // The about box's picture: the disk under the magnifier.
    {400, 48, 48, PictureMaker::DeviceIcon, "", "drive-harddisk", kMagnifierOverlay},
    // The detail toggles of the progress dialogs: hide the details, show them.
    {416, 85, 30, PictureMaker::Button, "Details", "go-up", kNormal},
    {417, 85, 30, PictureMaker::Button, "Details", "go-down", kNormal},
    {420, 36, 12, PictureMaker::ArrowStrip, "", "", 0},
    // The preview's Best Fit and Actual Size buttons: disabled, pressed, normal, hover.
    {429, 24, 22, PictureMaker::Button, "", "zoom-fit-best", kDisabled},
    {430, 24, 22, PictureMaker::Button, "", "zoom-fit-best", kPressed},
    {431, 24, 22, PictureMaker::Button, "", "zoom-fit-best", kNormal},
    {432, 24, 22, PictureMaker::Button, "", "zoom-fit-best", kHover},
    {433, 24, 22, PictureMaker::Button, "", "zoom-original", kDisabled},
    {434, 24, 22, PictureMaker::Button, "", "zoom-original", kPressed},
    {435, 24, 22, PictureMaker::Button, "", "zoom-original", kNormal},
    {436, 24, 22, PictureMaker::Button, "", "zoom-original", kHover},
    {437, 563, 42, PictureMaker::Banner, "Sarvito Data Recovery", "", kHeaderStrip},
    {439, 153, 158, PictureMaker::StateLegend, "", "", 0},
};

// A new QPixmap has undefined contents, so it is cleared before anything is painted; what a
// painter leaves untouched then stays see-through. Both sides must be above zero, since a pixmap
// without area is null and cannot be painted on.
QPixmap Transparent(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A stand-in when the theme lacks an icon: a plain rounded tile, so a picture is never empty.
QPixmap TileStandIn(int size, const QColor& colour) {
    QPixmap pixmap = Transparent(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    // The tile keeps an eighth of the size free at the sides and one and a half times that above
    // and below. For size 48 the inset is 6, which gives a 36 x 30 tile at (6, 9) with corners of
    // radius 4.8.
    qreal inset = size / 8.0;
    p.drawRoundedRect(QRectF(inset, inset * 1.5, size - 2 * inset, size - 3 * inset), size / 10.0, size / 10.0);
    return pixmap;
}

// ThemePixmap reports an empty name, an unknown icon and a failed rendering alike as a null
// pixmap, so this one test covers them all and callers can draw the result without checking it.
QPixmap IconOrStandIn(const QString& name, int size, const QColor& standIn) {
    QPixmap icon = ThemePixmap(name, size);
    return icon.isNull() ? TileStandIn(size, standIn) : icon;
}

// The icon is asked for by the entry's width alone, so the entry has to be square. The overlays
// use fixed coordinates meant for 48 x 48; on the 20-pixel entry the partition bar, which starts
// at y 33, would fall outside the picture.
QPixmap MakeDeviceIcon(const PictureEntry& entry) {
    QPixmap pixmap = Transparent(entry.width, entry.height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, IconOrStandIn(QString::fromLatin1(entry.icon), entry.width, QColor(0xB0, 0xB8, 0xC0)));
    if (entry.variant == kPartitionBarOverlay) {
        // A partition bar across the disk's lower half: used part blue, the rest light.
        QRectF bar(5, 33, 38, 9);
        p.setPen(QPen(QColor(0x30, 0x40, 0x60), 1));
        p.setBrush(QColor(0xF4, 0xF6, 0xF8));
        p.drawRect(bar);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x35, 0x84, 0xE4));
        // The blue part starts one pixel inside the outline and takes 0.6 of the bar's width: 38 *
        // 0.6 = 22.8, so it runs from x 6 to 28.8 and from y 34 to 41.5. The share is a constant
        // and does not reflect how full a real partition is.
        p.drawRect(QRectF(bar.left() + 1, bar.top() + 1, bar.width() * 0.6, bar.height() - 1.5));
    } else if (entry.variant == kMagnifierOverlay) {
        // A magnifier over the lower right corner: the partition that a search found.
        p.setPen(QPen(QColor(0x5E, 0x3C, 0x10), 4, Qt::SolidLine, Qt::RoundCap));
        // The handle goes first so that the lens covers its inner end. It starts about 9.9 pixels
        // from the lens centre at (31, 31), and its round cap reaches back under the rim of radius
        // 9.
        p.drawLine(QPointF(38, 38), QPointF(45, 45));
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.5));
        // The alpha of 0xD0 lets the disk below show faintly through the glass.
        p.setBrush(QColor(0xD8, 0xEC, 0xFF, 0xD0));
        p.drawEllipse(QPointF(31, 31), 9, 9);
    }
    return pixmap;
}

// Badges drawn over the 16-pixel folder: the folder tree's five kinds.
void DrawFolderPicture(QPainter& p, int x, int index) {
    const int size = 16;
    // Cell 0 is a disk without a folder beneath it, so it is finished here, before the painter's
    // state is saved.
    if (index == 0) {
        p.drawPixmap(x, 0, IconOrStandIn(QStringLiteral("drive-harddisk"), size, QColor(0xB0, 0xB8, 0xC0)));
        return;
    }
    p.drawPixmap(x, 0, IconOrStandIn(QStringLiteral("folder"), size, QColor(0xF0, 0xC0, 0x50)));
    // The painter is shared by all cells of the strip, so the pen, brush and antialiasing set for
    // a badge are undone at the end. A case must leave the switch with break and not return, or
    // the saved state would stay on the painter's stack.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
        case 2:  // deleted: a red cross
            // The cross is drawn twice along the same lines, first in white at 3.5 pixels and then
            // in red at 2, which leaves a white rim of 0.75 pixels on each side. The rim sets the
            // mark off from the folder; in the other order the white would hide the red.
            p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x + 9, 8), QPointF(x + 14, 14));
            p.drawLine(QPointF(x + 14, 8), QPointF(x + 9, 14));
            p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x + 9, 8), QPointF(x + 14, 14));
            p.drawLine(QPointF(x + 14, 8), QPointF(x + 9, 14));
            break;
        case 3: {  // carved files: a green diamond
            QPainterPath diamond;
            // The diamond is centred on (x + 11.5, 10.5) and reaches 4 pixels each way, which
            // keeps it in the lower right part of the cell with the folder still recognisable
            // behind it.
            diamond.moveTo(x + 11.5, 6.5);
            diamond.lineTo(x + 15.5, 10.5);
            diamond.lineTo(x + 11.5, 14.5);
            diamond.lineTo(x + 7.5, 10.5);
            diamond.closeSubpath();
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(QColor(0x26, 0xA2, 0x69));
            p.drawPath(diamond);
            break;
        }
        case 4:  // temporary: a small clock
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(QColor(0x77, 0x76, 0x7B));
            p.drawEllipse(QPointF(x + 11.5, 10.5), 4.5, 4.5);
            p.setPen(QPen(Qt::white, 1.2));
            p.drawLine(QPointF(x + 11.5, 10.5), QPointF(x + 11.5, 7.5));
            p.drawLine(QPointF(x + 11.5, 10.5), QPointF(x + 13.5, 11.5));
            break;
        // Index 1, the ordinary folder, ends up here and gets no badge.
        default:
            break;
    }
    p.restore();
}

QPixmap MakeFolderStrip(const PictureEntry& entry) {
    QPixmap pixmap = Transparent(entry.width, entry.height);
    QPainter p(&pixmap);
    // Five cells of 16 pixels fill the 80-pixel width given in the table. The cell number is also
    // the index by which the legend cuts a picture out, cell 3 starting at x 48 for instance, so a
    // changed order here has to be followed there.
    for (int i = 0; i < 5; ++i) DrawFolderPicture(p, i * 16, i);
    return pixmap;
}

// A check box of 13 x 13 at (x, y): state 0 unchecked, 1 partly checked, 2 checked.
void DrawCheckBox(QPainter& p, int x, int y, int state) {
    p.save();
    // Without antialiasing the straight one-pixel frame stays sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x1C, 0x51, 0x80));
    p.setBrush(Qt::white);
    // A one-pixel outline adds a pixel to the stated width and height, so 12 gives the full 13 x
    // 13 box.
    p.drawRect(x, y, 12, 12);
    if (state == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4A, 0x8F, 0x3C));
        // With no pen the block covers exactly 7 x 7 pixels, from x + 3 to x + 9. The frame lies
        // at x and x + 12, so two white pixels remain on every side.
        p.drawRect(x + 3, y + 3, 7, 7);
    } else if (state == 2) {
        // Antialiasing comes back on for the tick, whose slanted strokes would otherwise look
        // stepped.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x21, 0xA1, 0x21), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(x + 3, y + 6.5);
        tick.lineTo(x + 5.5, y + 9);
        tick.lineTo(x + 10, y + 3.5);
        // The box's white brush is still set, and drawPath would fill the open tick as if its ends
        // were joined. Clearing the brush leaves the stroke alone.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    p.restore();
}

QPixmap MakeCheckStrip(const PictureEntry& entry) {
    QPixmap pixmap = Transparent(entry.width, entry.height);
    QPainter p(&pixmap);
    // Cell 0 stays blank, so the cell number is the box's state plus one: i = 2 draws state 1,
    // partly checked, at x 33. The added pixel sets the 13-pixel box off from the left and top of
    // its 16-pixel cell, with two pixels left over at the right and bottom.
    for (int i = 1; i <= 3; ++i) DrawCheckBox(p, i * 16 + 1, 1, i - 1);
    return pixmap;
}

QPixmap MakeArrowStrip(const PictureEntry& entry) {
    QPixmap pixmap = Transparent(entry.width, entry.height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x50, 0x68));
    // The cells are 12 pixels wide and the first stays blank. With the table's height of 12 the up
    // arrow has its tip at (18, 3) and its base at y 8, and the down arrow has its base at y 4 and
    // its tip at (30, 9), so both are 8 wide and 5 high.
    const int h = entry.height;
    QPolygonF up({QPointF(12 + 6, 3), QPointF(12 + 10, h - 4), QPointF(12 + 2, h - 4)});
    QPolygonF down({QPointF(24 + 2, 4), QPointF(24 + 10, 4), QPointF(24 + 6, h - 3)});
    p.drawPolygon(up);
    p.drawPolygon(down);
    return pixmap;
}

QPixmap MakeDeletedOverlay(const PictureEntry& entry) {
    QPixmap pixmap = Transparent(entry.width, entry.height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF left({QPointF(1, 2), QPointF(8, 9), QPointF(8, 10)});
    // As with the deleted folder's badge, a wide white cross goes under a narrower red one. The
    // widths of 3.4 and 1.8 leave a rim of 0.8 pixels on each side, which keeps the mark visible
    // on dark file icons.
    p.setPen(QPen(Qt::white, 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5, 2.5), QPointF(7.5, 9.5));
    p.drawLine(QPointF(7.5, 2.5), QPointF(1.5, 9.5));
    p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5, 2.5), QPointF(7.5, 9.5));
    p.drawLine(QPointF(7.5, 2.5), QPointF(1.5, 9.5));
    return pixmap;
}

// The legend: one row per picture that the folder tree and the file list show, made from the same
// folder, check and overlay pictures.
QPixmap MakeStateLegend(const PictureEntry& entry) {
    QPixmap pixmap(entry.width, entry.height);
    // The value is a COLORREF, so its bytes read blue, green, red: 0xFFF2DC becomes red 0xDC,
    // green 0xF2 and blue 0xFF, a pale blue and not a cream. The fill is opaque, so the legend has
    // no see-through parts.
    pixmap.fill(ColorFromColorref(0xFFF2DC));
    QPainter p(&pixmap);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));

    // These calls re-enter LoadPicture while the legend itself is being made. That ends because
    // none of the three pictures is built from the legend; loading the legend's own id here would
    // recurse without end. The local copies also keep the pixmaps alive should the cache drop its
    // own, and the rows below point at two of them.
    const QPixmap folders = LoadPicture(357);
    const QPixmap checks = LoadPicture(208);
    const QPixmap overlay = LoadPicture(392);
    const QPixmap file = IconOrStandIn(QStringLiteral("text-x-generic"), 16, QColor(0xE0, 0xE0, 0xE0));
    struct Row {
        const QPixmap* strip;
        int index;  // -1: the file with the deleted mark
        const char* text;
    };
    const Row rows[] = {
        {&folders, 0, "File system"},   {&folders, 1, "Folder"},
        {&folders, 2, "Deleted folder"}, {&folders, 3, "Raw files folder"},
        {&folders, 4, "Temporary folder"}, {nullptr, -1, "Deleted file"},
        {&checks, 1, "Not selected"},     {&checks, 2, "Partly selected"},
        {&checks, 3, "Selected"},
    };
    const int rowHeight = 17;
    // The rows are centred as a block: nine rows of 17 pixels take 153 of the table's 158, so y
    // starts at 5 / 2 = 2. A tenth row would need 170 pixels and start at -6, cutting off both
    // ends, so the entry's height has to grow along with the rows.
    int y = (entry.height - rowHeight * static_cast<int>(std::size(rows))) / 2;
    for (const Row& row : rows) {
        // The spare pixel of the 17-pixel row is lost in the integer division, (17 - 16) / 2 = 0,
        // so the icon sits at the top of its row with the free pixel below it.
        const int iconY = y + (rowHeight - 16) / 2;
        if (row.strip != nullptr) {
            // The last four arguments pick the source cell from the strip; index 2 takes the 16
            // pixels from x 32.
            p.drawPixmap(6, iconY, *row.strip, row.index * 16, 0, 16, 16);
        } else {
            p.drawPixmap(6, iconY, file);
            // The mark is set against the lower right corner of the 16-pixel icon. At 9 x 11 that
            // puts it at x 13 and 5 pixels below the icon's top, and a mark of another size would
            // still meet the same corner.
            p.drawPixmap(6 + 16 - overlay.width(), iconY + 16 - overlay.height(), overlay);
        }
        p.drawText(QRect(28, y, entry.width - 30, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromLatin1(row.text));
        y += rowHeight;
    }
    return pixmap;
}


// The wizard's large pictures: the title strip, the bottom strip, the mode page's picture and the
// ground of its text box. White is left where the sheet should show through.
QPixmap MakeBanner(const PictureEntry& entry) {
    QPixmap pixmap(entry.width, entry.height);
    // Unlike the small pictures a banner is opaque: the corners outside the rounded shape stay
    // white.
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of offset puts the middle of a one-pixel outline on pixel centres, so the line
    // covers whole pixels instead of being smeared over two. At a width of 563 the shape runs from
    // 0.5 to 562.5.
    const QRectF whole(0.5, 0.5, entry.width - 1, entry.height - 1);
    QFont font(QStringLiteral("Liberation Sans"));
    switch (entry.variant) {
        case kHeaderStrip: {
            // Start and end share the same x, so the colour changes from top to bottom only.
            QLinearGradient ground(0, 0, 0, entry.height);
            ground.setColorAt(0, QColor(0x2A, 0x5D, 0xA8));
            ground.setColorAt(1, QColor(0x17, 0x3C, 0x78));
            p.setPen(QPen(QColor(0x0F, 0x2A, 0x55), 1));
            p.setBrush(ground);
            p.drawRoundedRect(whole, 8, 8);
            font.setPixelSize(22);
            font.setBold(true);
            p.setFont(font);
            p.setPen(QColor(0xF4, 0xF8, 0xFF));
            p.drawText(QRect(18, 0, entry.width - 36, entry.height), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromLatin1(entry.caption));
            break;
        }
        case kFooterStrip: {
            QLinearGradient ground(0, 0, 0, entry.height);
            ground.setColorAt(0, QColor(0x8C, 0xB4, 0xEC));
            ground.setColorAt(1, QColor(0x5C, 0x8C, 0xD6));
            p.setPen(Qt::NoPen);
            p.setBrush(ground);
            p.drawRoundedRect(whole, 10, 10);
            break;
        }
        case kModePicture: {
            // Here the gradient runs from the top left corner to the bottom right one.
            QLinearGradient ground(0, 0, entry.width, entry.height);
            ground.setColorAt(0, QColor(0xF2, 0xF7, 0xFF));
            ground.setColorAt(1, QColor(0xB8, 0xD2, 0xF4));
            p.setPen(QPen(QColor(0x5C, 0x8C, 0xD6), 1));
            p.setBrush(ground);
            p.drawRoundedRect(whole, 12, 12);
            font.setPixelSize(16);
            font.setBold(true);
            p.setFont(font);
            p.setPen(QColor(0x1E, 0x39, 0x5B));
            // The line of text takes y 150 to 179 of a picture that is 193 high, which leaves the
            // area above it free. These are fixed numbers, so they have to be revisited if the
            // entry's height changes.
            p.drawText(QRect(0, 150, entry.width, 30), Qt::AlignCenter,
                       QStringLiteral("Choose how to recover your files"));
            break;
        }
        // The variant is a plain int, so any number without a case of its own is also painted as
        // the text box ground.
        default: {  // kBoxBackground
            p.setPen(QPen(QColor(0xC8, 0xC4, 0xC8), 1));
            p.setBrush(QColor(0xEF, 0xEB, 0xEF));
            p.drawRoundedRect(whole, 10, 10);
            break;
        }
    }
    return pixmap;
}

// Runs on a cache miss. What the entry's variant means depends on its maker, so it is read as a
// button state here and as an overlay or a banner kind in the painters that use it. Captions and
// icon names are converted as Latin-1 and must keep to that character set.
QPixmap MakePicture(const PictureEntry& entry) {
    switch (entry.maker) {
        case PictureMaker::Button:
            return MakeButtonPicture(QSize(entry.width, entry.height), QString::fromLatin1(entry.caption),
                                     QString::fromLatin1(entry.icon), static_cast<ButtonPictureState>(entry.variant));
        case PictureMaker::DeviceIcon:
            return MakeDeviceIcon(entry);
        case PictureMaker::FolderStrip:
            return MakeFolderStrip(entry);
        case PictureMaker::CheckStrip:
            return MakeCheckStrip(entry);
        case PictureMaker::ArrowStrip:
            return MakeArrowStrip(entry);
        case PictureMaker::DeletedOverlay:
            return MakeDeletedOverlay(entry);
        case PictureMaker::StateLegend:
            return MakeStateLegend(entry);
        case PictureMaker::Banner:
            return MakeBanner(entry);
    }
    // Reached only for a maker without a case. The switch has no default label, which lets a
    // compiler that checks enum switches warn when a new PictureMaker is not handled.
    return QPixmap();
}

}  // namespace

// The binary search is right only while the table ascends by id, so a new row goes where its
// number belongs and not beside its siblings; that is why the pressed Next picture, 214, stands
// apart from 153, 154 and 156. The result points into the constant table, stays valid for the
// whole run and must not be freed.
const PictureEntry* FindPicture(int id) {
    auto it = std::lower_bound(std::begin(kPictures), std::end(kPictures), id,
                               [](const PictureEntry& e, int key) { return e.id < key; });
    // lower_bound gives the first entry that is not below the id, which need not be a match: 155
    // lands on 156 and is refused here. An id above 439 gives the end, which must be tested first
    // because it cannot be dereferenced.
    if (it == std::end(kPictures) || it->id != id) return nullptr;
    return &*it;
}

// The ids come out ascending only because the table is kept in that order; nothing is sorted here.
std::vector<int> PictureIds() {
    std::vector<int> ids;
    for (const PictureEntry& e : kPictures) ids.push_back(e.id);
    return ids;
}

// Answers from the table alone, so a layout can ask for sizes without any picture being painted or
// cached.
QSize PictureSize(int id) {
    const PictureEntry* entry = FindPicture(id);
    return entry != nullptr ? QSize(entry->width, entry->height) : QSize();
}

// The cache has a size limit and may drop pictures, in which case the next call paints the picture
// again. Callers that hold on to their pixmap are not affected by that.
QPixmap LoadPicture(int id) {
    const PictureEntry* entry = FindPicture(id);
    if (entry == nullptr) return QPixmap();
    // The prefix keeps these entries apart from others in the cache, which the whole application
    // shares. The key holds nothing but the id, so a picture made with one icon theme goes on
    // being returned after a theme change for as long as it is cached.
    const QString key = QStringLiteral("sv-picture-%1").arg(id);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = MakePicture(*entry);
    // The painters already work at the entry's size, so this is a guard for one that does not. It
    // crops from the top left corner and does not scale.
    if (pixmap.size() != QSize(entry->width, entry->height)) pixmap = pixmap.copy(0, 0, entry->width, entry->height);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void EnsureIconTheme() {
    // Later calls return at once, so a theme chosen by other code after the first call is not
    // overwritten.
    static bool done = false;
    if (done) return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    const QString system = QStringLiteral("/usr/share/icons");
    // The system directory goes to the end of the list, so the paths Qt already had are searched
    // before it.
    if (!paths.contains(system)) paths.append(system);
    QIcon::setThemeSearchPaths(paths);
    // An empty name means that no theme is set, and hicolor is the bare base theme that others
    // fall back on, so both are replaced. Any other theme set on the desktop is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // Set in either case, so an icon that a kept theme lacks is still looked for in Adwaita.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QPixmap ThemePixmap(const QString& name, int size) {
    // The theme has to be in place before fromTheme looks up a name, and doing it here spares the
    // callers from having to remember it.
    EnsureIconTheme();
    if (name.isEmpty()) return QPixmap();
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) return QPixmap();
    QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.isNull()) return pixmap;
    // QIcon may deliver a smaller pixmap than was asked for, so it is enlarged here. The
    // proportions are kept, so an icon that is not square fills the size in one direction only: 24
    // x 12 asked for at 48 becomes 48 x 24.
    if (pixmap.size() != QSize(size, size))
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QPixmap MakeButtonPicture(QSize size, const QString& caption, const QString& glyph, ButtonPictureState state) {
    QPixmap pixmap = Transparent(size.width(), size.height());
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // These start out as invalid colours and get their values only in the switch, so a new state
    // needs a case there.
    QColor top, bottom, border, text;
    switch (state) {
        case S::Normal:
            top = QColor(0xF8, 0xFB, 0xFE); bottom = QColor(0xD6, 0xE5, 0xF4);
            border = QColor(0x7F, 0x9D, 0xB9); text = QColor(0x1E, 0x39, 0x5B);
            break;
        case S::Hover:
            top = QColor(0xFF, 0xFF, 0xFF); bottom = QColor(0xFF, 0xE8, 0xB0);
            border = QColor(0xE0, 0x9A, 0x2B); text = QColor(0x1E, 0x39, 0x5B);
            break;
        case S::Pressed:
            // The pressed face is darker at the top than at the bottom, the reverse of the normal
            // one, which makes it look pushed in.
            top = QColor(0xB9, 0xD1, 0xEA); bottom = QColor(0xE2, 0xEC, 0xF7);
            border = QColor(0x2C, 0x62, 0x8B); text = QColor(0x10, 0x28, 0x48);
            break;
        case S::Disabled:
            top = QColor(0xF4, 0xF4, 0xF4); bottom = QColor(0xE4, 0xE4, 0xE4);
            border = QColor(0xB5, 0xB5, 0xB5); text = QColor(0xA0, 0xA0, 0xA0);
            break;
    }
    QLinearGradient face(0, 0, 0, size.height());
    face.setColorAt(0, top);
    face.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);

    // Added to both coordinates of glyph and caption but not to the face, so the content seems to
    // move while the button stays put.
    const int shift = state == S::Pressed ? 1 : 0;
    // Faces from 36 pixels up get a 24-pixel glyph. Lower ones get 16, or the height less 4 if
    // that is smaller: the 35-pixel button takes 16, and an 18-pixel one would take 14.
    const int glyphSize = size.height() >= 36 ? 24 : std::min(16, size.height() - 4);
    QPixmap icon = ThemePixmap(glyph, glyphSize);
    // Qt derives the greyed version from the coloured pixmap. A missing glyph skips this and stays
    // null, which the layout below relies on.
    if (!icon.isNull() && state == S::Disabled) icon = QIcon(icon).pixmap(QSize(glyphSize, glyphSize), QIcon::Disabled);

    QFont font(QStringLiteral("Liberation Sans"));
    // Low faces use half their height as the letter size, held between 9 and 12: a height of 22
    // gives 11, while 30 would give 15 and is held to 12.
    font.setPixelSize(size.height() >= 36 ? 14 : std::max(9, std::min(12, size.height() / 2)));
    p.setFont(font);
    const int textWidth = caption.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(caption);
    // The gap exists only between a glyph and a caption; with just one of them it would push the
    // content off centre.
    const int gap = (!icon.isNull() && !caption.isEmpty()) ? 4 : 0;
    // The glyph counts with its full square even if the icon drawn is narrower. A 24-pixel glyph
    // with a caption 40 pixels wide makes 24 + 4 + 40 = 68, so on a 121-pixel button the content
    // starts at x 26 and the caption at 54. Nothing is shortened: content wider than the button
    // gives a negative x and runs over both edges.
    const int contentWidth = (icon.isNull() ? 0 : glyphSize) + gap + textWidth;
    int x = (size.width() - contentWidth) / 2 + shift;
    if (!icon.isNull()) {
        p.drawPixmap(x, (size.height() - glyphSize) / 2 + shift, icon);
        x += glyphSize + gap;
    }
    if (!caption.isEmpty()) {
        p.setPen(text);
        // The rectangle is as high as the button and starts at the shift, so vertical centring
        // moves the caption down by the same pixel as the glyph. It is one pixel wider than the
        // measured text, which leaves the last letter a little room.
        p.drawText(QRect(x, shift, textWidth + 1, size.height()), Qt::AlignVCenter | Qt::AlignLeft, caption);
    }
    return pixmap;
}
