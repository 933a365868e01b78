cmake_minimum_required(VERSION 3.25)
# Writes a C++ source that holds the bytes of a data file as one constant text, so the program
# carries the file inside itself and needs nothing beside it at run time. The bytes are kept
# exactly (no code-page or line-break change). Called as a build step with
#   -DINPUT=<data file> -DOUTPUT=<source file> -DFUNCTION=<name of the function returning the text>
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
# Eight bytes to a line, each as 0xNN: an array rather than a string literal, because some
# compilers limit the length of one literal far below the size of the table.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],))" "\\1\n" bytes "${bytes}")
file(RELATIVE_PATH shownInput "${CMAKE_CURRENT_LIST_DIR}/.." "${INPUT}")
set(text "// Generated at build time from ${shownInput}; edit that file, not this one.\n")
string(APPEND text "#include <string_view>\n\nnamespace kestrune {\nnamespace {\n\n")
# One byte more than the file, so an empty file still gives a valid array.
string(APPEND text "const unsigned char kBytes[] = {\n${bytes}0};\n\n}  // namespace\n\n")
string(APPEND text "std::string_view ${FUNCTION}() {\n")
string(APPEND text "  return {reinterpret_cast<const char*>(kBytes), ${byteCount}};\n}\n\n}  // namespace kestrune\n")
# Rewritten only when it changes, so a rebuild does not recompile an unchanged table.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
