# Writes a datasheet image as a C++ source holding its bytes: cmake -DIN=<sheet.sds> -DOUT=<file.cpp>
# -DNAME=<array name> -P embed_sheet.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       body "${body}")
file(WRITE ${OUT}.tmp "// Generated from a datasheet description at build time.\n#include <cstdint>\n\nnamespace fw {\n\n"
     "extern const uint8_t ${NAME}[];\nextern const uint16_t ${NAME}Bytes;\n"
     "const uint8_t ${NAME}[] = {\n    ${body}\n};\nconst uint16_t ${NAME}Bytes = ${bytes};\n\n}  // namespace fw\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
