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
    // Before the application is made: the offscreen platform gets one screen of this size (800 × 600
    // otherwise). False once the application exists or when the screen list cannot be written.
    static bool UseOffscreenScreen(int width, int height);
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
