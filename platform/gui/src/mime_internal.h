// Internal: data objects to and from Qt's MIME data (one owner for the clipboard and drag and drop),
// bitmaps to and from QImage, and icons to QIcon.
#pragma once
#include "platform/gui/clipboard.h"

class QMimeData;
class QIcon;
class QImage;

namespace platform::gui::detail {

// Process marker on what this process offers; drops check it before trusting registered formats.
inline constexpr const char* kMimeSourceProcess = "application/x-vx-source-process";

QMimeData* ToMime(const DataObject& data);
// registered: whether formats of the family (private MIME types) are taken over.
DataObject FromMime(const QMimeData* mime, bool registered);
// True when the MIME data was made by this process.
bool FromThisProcess(const QMimeData* mime);

QImage ToQImage(const Bitmap& b);
Bitmap FromQImage(const QImage& img);
// The AND mask's set pixels become transparent (tray icons, window icons).
QIcon ToQIcon(const Icon& icon);

}  // namespace platform::gui::detail
