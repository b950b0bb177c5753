// Draws a full-screen program's digits readout as the program draws it, once for each whole value of a range,
// and writes the pictures to standard output: the same readout, the same language module (its digits face,
// units text and background picture) and the same window layer, so a screen check can find on a captured
// screen which value the program shows. Run on the display the program runs on (its dots per inch size the
// font).
//   readout_pictures LANGUAGE_FOLDER PROGRAM PICTURE LEFT TOP RIGHT BOTTOM UNITS DECIMALS MIN MAX FIRST LAST
// The rectangle is in the program's 800 × 600 area; UNITS is the number of the units text. Out: for each value
// from FIRST to LAST, the rectangle's pixels, row by row, three bytes (red, green, blue) each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/application.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/text.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenResources.h"

namespace {

using namespace platform::gui;

// The platform's modules, named as the program's own module is named.
class ProgramModules : public ResourceModuleSource {
public:
    explicit ProgramModules(std::u16string program) : program_(std::move(program)) {}
    ResourceModule* Load(const WString& path) override { return Platform().Load(path); }
    void Free(ResourceModule* module) override { Platform().Free(module); }
    WString ModuleName(ResourceModule*) override { return WString(std::u16string_view(program_)); }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return Platform().LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return Platform().LoadBitmap(module, id);
    }

private:
    std::u16string program_;
};

constexpr int kAreaWidth = 800, kAreaHeight = 600;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 14) {
        std::fprintf(stderr,
                     "usage: readout_pictures LANGUAGE_FOLDER PROGRAM PICTURE LEFT TOP RIGHT BOTTOM UNITS "
                     "DECIMALS MIN MAX FIRST LAST\n");
        return 2;
    }
    std::vector<int> n;
    for (int i = 3; i < argc; ++i) n.push_back(std::atoi(argv[i]));
    const platform::Rect rect{n[1], n[2], n[3], n[4]};
    if (rect.left < 0 || rect.top < 0 || rect.right > kAreaWidth || rect.bottom > kAreaHeight || rect.Width() <= 0 ||
        rect.Height() <= 0 || n[9] > n[10]) {
        std::fprintf(stderr, "readout_pictures: the rectangle lies outside the area or the range is empty\n");
        return 2;
    }

    Application windows(argc, argv);
    ProgramModules modules(platform::Utf8ToUtf16(argv[2]));
    LanguageResources& language = LanguageResources::Instance();
    language.SetSource(&modules);
    language.SetResourceFolder(WString(std::u16string_view(platform::Utf8ToUtf16(argv[1]))));
    language.SetLanguages(WString(u"enu"), WString(u"enu"));
    if (!language.LoadLanguageDll(nullptr)) {
        std::fprintf(stderr, "readout_pictures: no language module for %s in %s\n", argv[2], argv[1]);
        return 1;
    }

    // The frame's back buffer over its background picture, the area at the window's origin.
    Bitmap background = LoadScreenPicture(unsigned(n[0]));
    if (!background) background = Bitmap::Create(kAreaWidth, kAreaHeight, 32);
    const Bitmap buffer = Bitmap::Create(kAreaWidth, kAreaHeight, 32);
    DeviceContext backgroundDc = DeviceContext::ForBitmap(background);
    DeviceContext bufferDc = DeviceContext::ForBitmap(buffer);
    ScreenCanvas canvas(nullptr, &bufferDc, &backgroundDc, 0, 0);

    // Set up in the order the frames set theirs up.
    DigitsReadout readout(&canvas, rect);
    readout.SetUnits(ScreenText(unsigned(n[5])));
    readout.SetDecimals(n[6]);
    readout.SetRange(n[7], n[8]);

    std::vector<uint8_t> picture(size_t(rect.Width()) * size_t(rect.Height()) * 3);
    for (int value = n[9]; value <= n[10]; ++value) {
        readout.SetValue(value);
        size_t at = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const COLORREF c = buffer.GetPixel(x, y);
                picture[at++] = GetRValue(c);
                picture[at++] = GetGValue(c);
                picture[at++] = GetBValue(c);
            }
        if (std::fwrite(picture.data(), 1, picture.size(), stdout) != picture.size()) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
