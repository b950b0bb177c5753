// What the readout displays share beyond the drawing kit: comparing texts as the system locale does,
// a display's own fonts with their metrics, closed outlines, the user's decimal separator and the
// buttons' pictures.
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "display/DisplayBase.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/locale.h"

bool DisplayBase::SameText(const WString& a, const WString& b) {
    if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
    return CompareText(a.c_str(), b.c_str()) == 0;
}

void DisplayBase::SelectFontRecord(FontRecord& font) {
    if (!dc) return;
    dc->SetBkMode(platform::gui::OPAQUE);
    SelectFillColor(white);
    if (font.font.IsNull()) return;
    dc->SelectFont(font.font);
    dc->SetTextAlign(platform::gui::TA_BASELINE | platform::gui::TA_UPDATECP);
    platform::gui::TextMetrics tm;
    if (dc->GetTextMetrics(&tm) && tm.ascent >= 0 && tm.descent >= 0) {
        fontAscent = tm.ascent;
        fontDescent = tm.descent;
    } else {
        fontAscent = fontDescent = 0;
    }
    font.ascent = fontAscent;
    font.descent = fontDescent;
    font.height = fontAscent + fontDescent;
}

bool DisplayBase::DrawPolyline(const platform::Point* points, int count) {
    if (!dc || !points || count < 1) return false;
    dc->MoveTo(points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) dc->LineTo(points[i].x, points[i].y);
    return dc->LineTo(points[0].x, points[0].y);
}

char16_t DisplayBase::GetDecimalSeparator() {
    const std::u16string& separator = platform::UserLocale().decimalSeparator;
    return separator.empty() ? u'.' : separator[0];
}
