// zrc: the resource compiler. Usage:
//   zrc [--cpp <out.cpp>] [--blob <out.bin>] [--depfile <out.d>]
//       [--texts-header <out.h> --texts-namespace <ns>] <script>
// Compiles a resource script into a resource block, written as raw bytes (--blob) and/or as C++ source
// that exports it (--cpp), and the header of its named text ids (--texts-header). Outputs are replaced
// whole, only when the script compiled; the header only when it changed, so its users rebuild only
// when a name or number changes.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "compiler.h"
#include "platform/file.h"

namespace {

// The platform's atomic save: an exclusive temporary (never a planted link), renamed over the output.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    const platform::Result r = platform::SaveFileAtomically(path, bytes);
    if (!r) std::fprintf(stderr, "zrc: %s\n", r.message().c_str());
    return r.ok();
}

bool SameContent(const std::filesystem::path& path, const std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str() == bytes;
}

// Ninja's depfile syntax: spaces in paths escaped with '\'.
std::string Escape(const std::string& p) {
    std::string out;
    for (char c : p) {
        if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zrc [--cpp <out.cpp>] [--blob <out.bin>] [--depfile <out.d>]\n"
                 "           [--texts-header <out.h> --texts-namespace <namespace>] <script>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path cpp, blob, dep, header, ns, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::filesystem::path* p) {
            if (i + 1 >= argc) return false;
            *p = argv[++i];
            return true;
        };
        if (a == "--cpp") {
            if (!value(&cpp)) return Usage();
        } else if (a == "--blob") {
            if (!value(&blob)) return Usage();
        } else if (a == "--depfile") {
            if (!value(&dep)) return Usage();
        } else if (a == "--texts-header") {
            if (!value(&header)) return Usage();
        } else if (a == "--texts-namespace") {
            if (!value(&ns)) return Usage();
        } else if (!a.empty() && a[0] == '-')
            return Usage();
        else if (script.empty())
            script = a;
        else
            return Usage();
    }
    if (script.empty() || (cpp.empty() && blob.empty() && header.empty())) return Usage();
    if (header.empty() != ns.empty()) return Usage();
    if (!ns.empty() && !platform::modules::zrc::IsNamespaceName(ns.string())) {
        std::fprintf(stderr, "zrc: %s is not a C++ namespace name\n", ns.c_str());
        return 2;
    }

    platform::modules::zrc::Result r;
    std::string error;
    if (!platform::modules::zrc::CompileFile(script, &r, &error)) {
        std::fprintf(stderr, "zrc: %s\n", error.c_str());
        return 1;
    }
    if (!blob.empty() && !WriteFile(blob, std::string(r.block.begin(), r.block.end()))) {
        std::fprintf(stderr, "zrc: cannot write %s\n", blob.c_str());
        return 1;
    }
    if (!cpp.empty() && !WriteFile(cpp, platform::modules::zrc::GenerateCpp(r.block, script.filename().string()))) {
        std::fprintf(stderr, "zrc: cannot write %s\n", cpp.c_str());
        return 1;
    }
    if (!header.empty()) {
        std::string h = platform::modules::zrc::GenerateTextsHeader(r, ns.string(), script.filename().string());
        if (!SameContent(header, h) && !WriteFile(header, h)) {
            std::fprintf(stderr, "zrc: cannot write %s\n", header.c_str());
            return 1;
        }
    }
    if (!dep.empty()) {
        const std::filesystem::path& target = !cpp.empty() ? cpp : !blob.empty() ? blob : header;
        std::string d = Escape(std::filesystem::absolute(target).string()) + ":";
        for (auto& in : r.inputs) d += " \\\n  " + Escape(std::filesystem::absolute(in).string());
        d += "\n";
        if (!WriteFile(dep, d)) {
            std::fprintf(stderr, "zrc: cannot write %s\n", dep.c_str());
            return 1;
        }
    }
    return 0;
}
