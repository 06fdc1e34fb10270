# Run as a script: writes OUT, a C++ file that holds the resource scripts
# FILES (a ;-list) as byte arrays, reachable through the function SYMBOL().
set(body "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${file}" NAME)
  string(APPEND body "const char script${index}[] = { ${bytes} 0 };\n")
  string(APPEND entries "    { \"${name}\", script${index}, sizeof(script${index}) - 1 },\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Made by the build from the resource scripts; do not edit.
#include \"platform/kernel/Modules.h\"

#include <span>

namespace {
${body}
const CEmbeddedScript kScripts[] = {
${entries}};
} // namespace

std::span<const CEmbeddedScript> ${SYMBOL}() { return kScripts; }
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
