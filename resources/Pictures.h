// The pictures the windows show, by bitmap id. Nothing here is an image file: each picture is
// painted by our own code, some around an icon of the installed icon theme (loaded at run time).
// One table gives each id its size and how it is made; an id that is not in the table gives a
// null picture.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <vector>

enum class ButtonPictureState { Normal, Hover, Pressed, Disabled };

enum class PictureMaker {
    Button,          // one state of a four-state push button: a caption and a theme glyph
    DeviceIcon,      // a 48-pixel theme icon, with an overlay painted on some
    FolderStrip,     // the five 16 x 16 folder pictures of the folder tree, side by side
    CheckStrip,      // check boxes, 16 pixels wide each: blank, unchecked, partly checked, checked
    ArrowStrip,      // sort arrows, 12 pixels wide each: blank, ascending, descending
    DeletedOverlay,  // the mark drawn over the icon of a deleted file
    StateLegend,     // the legend of the file-state pictures
    Banner,          // the wizard's strips and large pictures (BannerKind)
};

struct PictureEntry {
    int id;
    int width;
    int height;
    PictureMaker maker;
    const char* caption;  // Button: the caption, may be empty
    const char* icon;     // Button: the glyph; DeviceIcon: the icon; may be empty
    int variant;          // Button: a ButtonPictureState; DeviceIcon: the overlay (DeviceOverlay)
};

enum DeviceOverlay { kNoOverlay = 0, kPartitionBarOverlay = 1, kMagnifierOverlay = 2 };
enum BannerKind { kHeaderStrip = 0, kFooterStrip = 1, kModePicture = 2, kBoxBackground = 3 };

// The table's entry for an id, or null.
const PictureEntry* FindPicture(int id);
// Every id of the table, ascending.
std::vector<int> PictureIds();
// The stated size of a picture; an invalid size for an id that is not in the table.
QSize PictureSize(int id);
// The picture at its stated size (made once, then cached); null for an unknown id.
QPixmap LoadPicture(int id);

// Points the icon lookup at the installed Adwaita theme. Offscreen and on desktops without a theme
// setting Qt's theme is empty; this runs once, before the first icon is asked for.
void EnsureIconTheme();
// An icon of the theme at the given size, or a null pixmap when the theme does not have it.
QPixmap ThemePixmap(const QString& name, int size);

// The generator of every four-state button set: a rounded face coloured by the state, the glyph
// (16 pixels, or as large as the face allows) and the caption. The pressed face shifts its content
// by one pixel; the disabled face greys glyph and caption.
QPixmap MakeButtonPicture(QSize size, const QString& caption, const QString& glyph,
                          ButtonPictureState state);
