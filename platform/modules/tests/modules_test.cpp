// Loading modules and reading their resources back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/module.h"
#include "platform/resources.h"

using namespace platform::modules;

namespace {

// LoadModule refuses a bare name such as libc.so.6 (see SymbolsAndErrors), so the tests build
// every path to a test module from the folder the build passes in.
std::filesystem::path Mod(const char* name) { return std::filesystem::path(MODTEST_DIR) / name; }

// A file that cannot be opened gives an empty vector and no failure of its own; that shows up only
// where the caller compares the bytes.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EXPECT rather than ASSERT lets a caller carry on after a failed look-up, with the id in the
// message to tell which one it was. ProgramModuleCarriesItsOwnResources also uses this function's
// address as one inside the program, so it must stay compiled into the test itself.
std::u16string Str(const Module* m, uint32_t id) {
    std::u16string s;
    EXPECT_TRUE(GetString(m, id, &s)) << id;
    return s;
}

// Holds one load of the resource module for the length of each test. TearDown undoes just that
// load, so a test that loads a module again, or loads another, must free it itself. The ASSERT in
// SetUp keeps a test body from running with a null m_.
class ResourceModule : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        m_ = LoadModule(Mod("modtest_res.so"), &err);
        ASSERT_NE(m_, nullptr) << err;
    }
    void TearDown() override { EXPECT_TRUE(FreeModule(m_)); }
    Module* m_ = nullptr;
};

TEST_F(ResourceModule, Texts) {
    EXPECT_EQ(Str(m_, 1), u"Hello");
    EXPECT_EQ(Str(m_, 2), u"Tab\there, quote \"q\", \"double\", \u00e9 and \u20ac");
    EXPECT_EQ(Str(m_, 3), u"Größe: µm² — 日本");
    EXPECT_EQ(Str(m_, 4), u"joined text");
    // Id 65535 exists with an empty text, so GetString succeeds, while id 5 below does not exist
    // and GetString fails. StringLength gives 0 for a missing id, so a length alone does not prove
    // that a text is there.
    EXPECT_EQ(Str(m_, 65535), u"");
    EXPECT_EQ(StringLength(m_, 1), 5u);
    EXPECT_EQ(StringLength(m_, 5), 0u);
    std::u16string none;
    EXPECT_FALSE(GetString(m_, 5, &none));
    EXPECT_FALSE(GetString(nullptr, 1, &none));
}

// The size counts the terminator. "Hello" needs 6 units: size 6 copies all 5 characters, size 5
// copies "Hell" and the terminator, and size 1 leaves room for the terminator alone.
TEST_F(ResourceModule, LoadStringCopiesAtMostSizeMinusOne) {
    char16_t buf[8];
    struct Case {
        int size;
        int copied;
        std::u16string text;
    } cases[] = {
        {8, 5, u"Hello"}, {6, 5, u"Hello"}, {5, 4, u"Hell"}, {2, 1, u"H"}, {1, 0, u""},
    };
    for (auto& c : cases) {
        // The filler makes stray writes visible: with size 5, buf[5] to buf[7] must still hold '#'
        // afterwards.
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(LoadString(m_, 1, buf, c.size), c.copied) << c.size;
        EXPECT_EQ(std::u16string(buf), c.text) << c.size;
        for (int k = c.size; k < 8; ++k) EXPECT_EQ(buf[k], u'#') << "wrote past size " << c.size;
    }
    EXPECT_EQ(LoadString(m_, 1, buf, 0), 0);
    EXPECT_EQ(LoadString(m_, 1, nullptr, 8), 0);
    // Start from a non-zero unit, so the check below proves that a missing id still writes a
    // terminator and the caller does not read stale text.
    buf[0] = u'x';
    EXPECT_EQ(LoadString(m_, 999, buf, 8), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(ResourceModule, DialogTemplateIsMutable) {
    DialogTemplate d;
    ASSERT_TRUE(LoadDialog(m_, 194, &d));
    EXPECT_EQ(d.caption, u"About Test");
    EXPECT_EQ(d.fontName, u"MS Sans Serif");
    EXPECT_EQ(d.fontSize, 8);
    EXPECT_EQ(d.style, 0x80C00080u);
    EXPECT_EQ(d.exStyle, 0x100u);
    EXPECT_EQ(std::tuple(d.x, d.y, d.cx, d.cy), std::tuple(10, 20, 200, 120));
    // ASSERT, because the lines below index into the vector.
    ASSERT_EQ(d.controls.size(), 3u);
    const DialogControl& ok = d.controls[0];
    EXPECT_EQ(ok.className, u"Button");
    EXPECT_EQ(ok.id, 1u);
    EXPECT_EQ(ok.text, u"OK");
    EXPECT_EQ(ok.style, 0x50010001u);
    EXPECT_EQ(std::tuple(ok.x, ok.y, ok.cx, ok.cy), std::tuple(7, 99, 50, 14));
    const DialogControl& pic = d.controls[1];
    // Coordinates are signed 16-bit values from script to template; read as unsigned, this one
    // would come back as 65531.
    EXPECT_EQ(pic.x, -5);
    EXPECT_EQ(pic.exStyle, 4u);
    // The control carries only the number of its image; 195 is the icon that ImagesAndRawData
    // loads.
    EXPECT_EQ(pic.imageId, 195u);
    EXPECT_EQ(d.controls[2].className, u"Edit");

    // Editing the loaded copy leaves the module's template as it was.
    d.style |= 0x40000000;
    d.controls.pop_back();
    DialogTemplate again;
    ASSERT_TRUE(LoadDialog(m_, 194, &again));
    EXPECT_EQ(again.style, 0x80C00080u);
    EXPECT_EQ(again.controls.size(), 3u);
    // 195 is in use as an icon, so this look-up must fail on the type and not merely on an unknown
    // number.
    EXPECT_FALSE(LoadDialog(m_, 195, &again));
}

TEST_F(ResourceModule, MenuAndAccelerators) {
    MenuTemplate m;
    ASSERT_TRUE(LoadMenu(m_, 128, &m));
    ASSERT_EQ(m.items.size(), 2u);
    const MenuItem& file = m.items[0];
    EXPECT_EQ(file.text, u"&File");
    EXPECT_EQ(file.flags, kMenuPopup);
    ASSERT_EQ(file.children.size(), 4u);
    EXPECT_EQ(file.children[0].text, u"&Open...\tCtrl+O");
    // The same command number as the first accelerator below, which is how the menu item and its
    // shortcut reach one command.
    EXPECT_EQ(file.children[0].id, 57601u);
    EXPECT_EQ(file.children[1].flags, kMenuSeparator);
    EXPECT_EQ(file.children[2].flags, kMenuPopup | kMenuGrayed);
    ASSERT_EQ(file.children[2].children.size(), 1u);
    EXPECT_EQ(file.children[2].children[0].flags, kMenuGrayed);
    EXPECT_EQ(file.children[3].id, 57665u);
    // No kMenuPopup here: an item on the top level may be a plain command with an id of its own
    // and no children.
    EXPECT_EQ(m.items[1].flags, kMenuHelp | kMenuChecked);
    EXPECT_EQ(m.items[1].id, 57664u);

    std::vector<Accelerator> a;
    ASSERT_TRUE(LoadAccelerators(m_, 128, &a));
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].key, 'O');
    EXPECT_EQ(a[0].flags, kAccelVirtKey | kAccelControl);
    EXPECT_EQ(a[0].command, 57601u);
    EXPECT_EQ(a[1].key, 0x70);
    // The script compiler folds the caret form into the character: 'Z' is 0x5A, and 0x5A & 0x1F is
    // 26. Control is then part of the key, so the flags stay 0, unlike the first entry, which has
    // a virtual key and kAccelControl.
    EXPECT_EQ(a[2].key, 26);  // "^Z"
    EXPECT_EQ(a[2].flags, 0);
    // A plain character key keeps its case; only the caret form is upper-cased.
    EXPECT_EQ(a[3].key, 'a');
    EXPECT_EQ(a[3].flags, kAccelAlt);
}

TEST_F(ResourceModule, ImagesAndRawData) {
    // The compiler checks the header of an image file and then stores the file whole, so the bytes
    // must equal the source file, headers included.
    auto bmp = LoadBitmapBytes(m_, 300);
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin(), bmp.end()),
              ReadAll(std::filesystem::path(MODTEST_DATA) / "red_blue.bmp"));
    auto ico = LoadIconBytes(m_, 195);
    EXPECT_EQ(std::vector<uint8_t>(ico.begin(), ico.end()), ReadAll(std::filesystem::path(MODTEST_DATA) / "dot.ico"));
    auto cur = LoadCursorBytes(m_, 30018);
    EXPECT_EQ(std::vector<uint8_t>(cur.begin(), cur.end()), ReadAll(std::filesystem::path(MODTEST_DATA) / "arrow.cur"));
    EXPECT_TRUE(LoadBitmapBytes(m_, 195).empty());  // numbers are per type

    auto rc = FindResourceData(m_, ResourceType::RCData, 202);
    // Text written inline in a script gets a closing zero byte: 13 characters make 14 bytes here,
    // and 8 make 9 for the registry text. The explicit lengths keep that zero in the expected
    // strings.
    EXPECT_EQ(std::string(rc.begin(), rc.end()), std::string("firmware text", 14));
    auto reg = FindResourceData(m_, ResourceType::Registry, 101);
    EXPECT_EQ(std::string(reg.begin(), reg.end()), std::string("HKCR { }", 9));
    EXPECT_TRUE(HasResource(m_, ResourceType::String, 65535));  // present though empty
}

TEST_F(ResourceModule, VersionBlock) {
    VersionInfo v;
    ASSERT_TRUE(LoadVersionInfo(m_, &v));
    // Copied into vectors so that the four numbers are compared, not the addresses of the arrays.
    EXPECT_EQ(std::vector<uint16_t>(v.fileVersion, v.fileVersion + 4), (std::vector<uint16_t>{3, 1, 0, 42}));
    EXPECT_EQ(std::vector<uint16_t>(v.productVersion, v.productVersion + 4), (std::vector<uint16_t>{3, 1, 0, 0}));
    EXPECT_EQ(v.language, 0x0409);
    EXPECT_EQ(v.codePage, 0x04B0);
    std::u16string s;
    ASSERT_TRUE(LoadVersionString(m_, u"ProductName", &s));
    EXPECT_EQ(s, u"Test Product");
    // Value names match in any ASCII case. s still holds the product name at this point, so the
    // next check also shows that it was replaced.
    ASSERT_TRUE(LoadVersionString(m_, u"fileversion", &s));
    EXPECT_EQ(s, u"3.1.0.42");
    EXPECT_FALSE(LoadVersionString(m_, u"CompanyName", &s));
}

TEST_F(ResourceModule, NumbersOverlapBetweenModulesAndLoadsCount) {
    Module* other = LoadModule(Mod("modtest_other.so"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Str(m_, 1), u"Hello");
    EXPECT_EQ(Str(other, 1), u"Other hello");
    // The fixture's module has dialog 194; a look-up stays within the module it is given and does
    // not fall through to another loaded one.
    EXPECT_FALSE(HasResource(other, ResourceType::Dialog, 194));

    // A second load of the same file is the same module; it stays until both loads are undone.
    Module* again = LoadModule(Mod("modtest_res.so"));
    EXPECT_EQ(again, m_);
    // Takes back the second load only; the fixture's own load keeps the module usable until
    // TearDown.
    EXPECT_TRUE(FreeModule(again));
    EXPECT_EQ(Str(m_, 1), u"Hello");
    EXPECT_EQ(ModulePath(m_), Mod("modtest_res.so"));
    EXPECT_TRUE(FreeModule(other));
}

// Loaded modules by name, without counting a load: the file name in any ASCII case or the full path;
// the program for an empty name; nothing for a module that is not (or no longer) loaded.
TEST_F(ResourceModule, FindLoadedModuleByName) {
    EXPECT_EQ(FindLoadedModule(u"modtest_res.so"), m_);
    EXPECT_EQ(FindLoadedModule(u"MODTEST_RES.SO"), m_);
    EXPECT_EQ(FindLoadedModule(Mod("modtest_res.so").u16string()), m_);
    EXPECT_EQ(FindLoadedModule(u""), ProgramModule());
    EXPECT_EQ(FindLoadedModule(ProgramName()), ProgramModule());
    // Null before the load shows that a look-up does not load the file, and null after FreeModule
    // shows that the module is forgotten. Both need every earlier test to have freed its own load
    // of this module.
    EXPECT_EQ(FindLoadedModule(u"modtest_other.so"), nullptr);
    Module* other = LoadModule(Mod("modtest_other.so"));
    EXPECT_EQ(FindLoadedModule(u"modtest_other.so"), other);
    EXPECT_TRUE(FreeModule(other));
    EXPECT_EQ(FindLoadedModule(u"modtest_other.so"), nullptr);
    // The end of a loaded module's file name is not enough; the whole name must match.
    EXPECT_EQ(FindLoadedModule(u"res.so"), nullptr);
}

TEST(Modules, SymbolsAndErrors) {
    std::string err;
    Module* plain = LoadModule(Mod("modtest_plain.so"), &err);
    ASSERT_NE(plain, nullptr) << err;
    // Nothing checks the function type against the export, so it must be kept equal to the
    // definition in plain_module.cpp by hand.
    auto answer = FindFunction<int (*)()>(plain, "PlainAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // A module without a resource block loads normally and has null resources; a damaged block, in
    // the table below, makes the load fail.
    EXPECT_EQ(ModuleResources(plain), nullptr);
    // Missing exports, including ones a library it pulls in defines (libc's malloc), are errors.
    EXPECT_EQ(FindSymbol(plain, "DllRegisterServer"), nullptr);
    EXPECT_NE(LastModuleError().find("does not export DllRegisterServer"), std::string::npos);
    // dlsym on a handle also searches the libraries the module depends on and would find this one,
    // so FindSymbol has to tell the module's own exports from theirs.
    EXPECT_EQ(FindSymbol(plain, "malloc"), nullptr);
    EXPECT_EQ(FindSymbol(nullptr, "x"), nullptr);

    // ModuleFromAddress finds the module of a function and counts as a load.
    Module* self = ModuleFromAddress(reinterpret_cast<const void*>(answer));
    EXPECT_EQ(self, plain);
    EXPECT_TRUE(FreeModule(self));
    // The second free matches LoadModule, the one before it ModuleFromAddress. After this the code
    // may be unmapped, so answer must not be called again.
    EXPECT_TRUE(FreeModule(plain));

    struct Case {
        std::filesystem::path path;
        const char* message;
    } cases[] = {
        {Mod("missing.so"), "no such file"},
        {std::filesystem::path(MODTEST_DATA) / "test.zrc", "cannot load"},  // not a shared object
        {Mod("modtest_damaged.so"), "resource block: entry 0"},
        {"", "empty path"},
    };
    for (auto& c : cases) {
        // Cleared so that a message left by the previous row cannot satisfy the checks.
        err.clear();
        EXPECT_EQ(LoadModule(c.path, &err), nullptr) << c.path;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // An empty path has no file name for the message to repeat.
        if (!c.path.empty()) {
            EXPECT_NE(err.find(c.path.filename().string()), std::string::npos) << err;
        }
        EXPECT_EQ(LastModuleError(), err);
    }
    // A bare name never searches the library path.
    EXPECT_EQ(LoadModule("libc.so.6", &err), nullptr);
}

// Code runs with all of the user's rights: a module that others can write, or that lies in a folder others can
// write, or that another user owns, is not loaded, and the error names the file or folder and why.
TEST(Modules, AModuleOthersCouldChangeIsNotLoaded) {
    std::string made = (std::filesystem::temp_directory_path() / "modtest-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why the string is mutable and
    // the paths are built only afterwards.
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const std::filesystem::path folder(made);
    const std::filesystem::path module = folder / "plugin.so";
    std::filesystem::copy_file(Mod("modtest_plain.so"), module);
    // Modes are set outright, so the umask and mkdtemp's private mode play no part. This state
    // must load; each case below then changes one thing and puts it back, which leaves a single
    // cause for each refusal.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(module.c_str(), 0755), 0);
    std::string err;
    Module* loaded = LoadModule(module, &err);
    ASSERT_NE(loaded, nullptr) << err;
    EXPECT_TRUE(FreeModule(loaded));
    const std::string byOthers =
        "others can write it: code is loaded only from files and folders no one else can write";
    // The sticky bit stops others from deleting files that are not theirs, but the folder still
    // counts as writable by others.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    EXPECT_EQ(LoadModule(module, &err), nullptr);
    EXPECT_EQ(err, module.string() + ": cannot load: " + folder.string() + ": " + byOthers);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // Write permission for the group alone is enough to be refused.
    ASSERT_EQ(::chmod(module.c_str(), 0775), 0);
    EXPECT_EQ(LoadModule(module, &err), nullptr);
    EXPECT_EQ(err, module.string() + ": cannot load: " + module.string() + ": " + byOthers);
    ASSERT_EQ(::chmod(module.c_str(), 0755), 0);
    // Giving a file to another user takes root's rights, so this case is left out in an ordinary
    // run.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
        EXPECT_EQ(LoadModule(module, &err), nullptr);
        EXPECT_EQ(err, module.string() + ": cannot load: " + module.string() +
                           ": another user's: code is loaded only from files and folders of the user or root");
    }
    std::filesystem::remove_all(folder);
}

TEST(Modules, PluginFindsItsOwnResources) {
    std::string err;
    Module* plugin = LoadModule(Mod("modtest_embedded.so"), &err);
    ASSERT_NE(plugin, nullptr) << err;
    auto text = FindFunction<int (*)(unsigned, char16_t*, int)>(plugin, "EmbeddedText");
    ASSERT_NE(text, nullptr);
    char16_t buf[16];
    EXPECT_EQ(text(1, buf, 16), 5);  // its own "Hello", not the program's "Other hello"
    EXPECT_EQ(std::u16string(buf), u"Hello");
    EXPECT_EQ(Str(plugin, 3), u"Größe: µm² — 日本");
    EXPECT_TRUE(FreeModule(plugin));
    // RTLD_NOLOAD returns a handle only if the library is still in the process, so null proves
    // that the last reference is gone. A handle that does come back counts as a reference and has
    // to be closed.
    void* still = dlopen(Mod("modtest_embedded.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);  // the plug-in's own look-up left no reference behind
    if (still) dlclose(still);
}

TEST(Modules, ProgramModuleCarriesItsOwnResources) {
    Module* program = ProgramModule();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Str(program, 1), u"Other hello");
    EXPECT_EQ(ProgramName(), u"platform_modules_test");
    EXPECT_EQ(ModulePath(program).filename(), "platform_modules_test");
    // An address inside the test program itself (the platform layer lives in a shared library).
    EXPECT_EQ(ModuleFromAddress(reinterpret_cast<const void*>(&Str)), program);
    EXPECT_TRUE(FreeModule(program));  // ignored: the program stays
    EXPECT_EQ(Str(program, 1), u"Other hello");
    // A look-up by name sees only a program's dynamic symbols, so the test program must be linked
    // to export this function.
    EXPECT_NE(FindSymbol(program, "VxResourceBlock"), nullptr);
}

}  // namespace
