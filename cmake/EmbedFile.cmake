# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=SYMBOL -P EmbedFile.cmake
# Writes a C++ source defining SYMBOL (the bytes of INPUT) and SYMBOLSize: a file built into a
# program, such as fecrypt.exe's message catalog, from the one the build made.
file(READ "${INPUT}" Hex HEX)
string(LENGTH "${Hex}" Digits)
math(EXPR Size "${Digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," Bytes "${Hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       Bytes "${Bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} by cmake/EmbedFile.cmake; do not edit.\n"
     "#include <cstddef>\n#include <cstdint>\n"
     "extern const std::uint8_t ${NAME}[];\nextern const std::size_t ${NAME}Size;\n"
     "const std::uint8_t ${NAME}[] = {\n${Bytes}0};\n"
     "const std::size_t ${NAME}Size = ${Size};\n")
