# Writes OUTPUT, a C++ file holding the language reference (INPUT) as a
# byte array: the language server's hover texts and completion lists come
# from its tables, the ones the docs check holds to the engine's.
# Run as: cmake -DINPUT=... -DOUTPUT=... -P embed_reference.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(text "// Generated from docs/reference.md by embed_reference.cmake; do not edit.\n")
string(APPEND text "#include \"lsp_reference.h\"\n\nnamespace velmor::lsp {\n")
string(APPEND text "namespace {\nconst unsigned char kBytes[] = {${bytes}0};\n}  // namespace\n")
string(APPEND text "const std::string_view kReferenceText(reinterpret_cast<const char*>(kBytes), ${size});\n")
string(APPEND text "}  // namespace velmor::lsp\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
