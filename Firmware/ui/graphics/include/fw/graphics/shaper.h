// One line of text put into visual order (bidirectional levels of a left-to-right paragraph, mirrored
// brackets, reversed runs) and its Arabic letters replaced by their joining forms.
#pragma once
#include <cstdint>

namespace fw {

// Bidirectional classes.
enum BidiClass : uint8_t {
    kBidiON,
    kBidiL,
    kBidiR,
    kBidiAN,
    kBidiEN,
    kBidiAL,
    kBidiNSM,
    kBidiCS,
    kBidiES,
    kBidiET,
    kBidiBN,
    kBidiS,
    kBidiWS,
    kBidiB,
    kBidiRLO,
    kBidiRLE,
    kBidiLRO,
    kBidiLRE,
    kBidiPDF,
};

// The class of a code as the table gives it (S, WS and B kept).
uint8_t BidiClassOf(char16_t ch);
// The joining type of a code: 1 right-joining, 3 dual, 5 non-joining letter, 0 no letter; 5 outside U+06xx.
uint8_t JoiningType(char16_t ch);

inline constexpr uint32_t kMaxShapedLine = 16384;

class ArabicShaper {
public:
    ArabicShaper() = default;
    ~ArabicShaper();
    ArabicShaper(const ArabicShaper&) = delete;
    ArabicShaper& operator=(const ArabicShaper&) = delete;

    // length -1: up to the NUL. A longer line is shaped from its first kMaxShapedLine characters.
    void SetText(const char16_t* text, int32_t length);
    void Shape();

    char16_t* text = nullptr;
    char16_t* output = nullptr;
    uint8_t* classes = nullptr;
    uint8_t* levels = nullptr;
    uint32_t* visualToLogical = nullptr;
    uint32_t* logicalToVisual = nullptr;
    uint32_t count = 0;
    int32_t baseLevel = 0;

private:
    void Free();
    void ResolveExplicit();
    void ResolveWeakAndNeutral();
    void ResolveWhitespace();
    void Reorder();
    void ContextualForms();
};

// Whether one of the first n characters (before a NUL) is in U+0600..U+06FF.
bool ContainsArabic(const char16_t* text, int n);

}  // namespace fw
