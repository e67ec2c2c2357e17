# Writes a C++ source defining the bytes of a file as an array:
#   cmake -DIN=<file> -DOUT=<source.cpp> -DNAME=<identifier> -P embed_file.cmake
# The source declares zorbin::NAME (const unsigned char[]) and NAME##Size.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line, so that the source stays readable by tools.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${IN} by cmake/embed_file.cmake.\n#include <cstddef>\n\nnamespace zorbin {\n\nextern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}Size;\nconst unsigned char ${NAME}[] = {\n${bytes}\n};\nconst std::size_t ${NAME}Size = ${size};\n\n}  // namespace zorbin\n")
