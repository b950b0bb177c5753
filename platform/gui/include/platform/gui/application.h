// The application object: one per process, created in main() before any window, font or device context.
// It loads the bundled Liberation fonts and the program's symbol font (face "VeltrixSymbol": the markers and
// run symbols), so text pixels do not depend on the machine's fonts.
#pragma once

namespace platform::gui {

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    static bool Exists();
    // Whether the bundled font files were found and loaded.
    static bool FontsLoaded();
    // Whether the symbol font file was found and loaded.
    static bool SymbolFontLoaded();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform::gui
