# Included: gives suite_resource_images(). Run as a script: writes OUT, a C++
# file that holds the resource scripts FILES (a ;-list) as byte arrays, with
# the pictures their BITMAP, ICON and CURSOR statements name (files beside each
# script), reachable through the function SYMBOL().

# The pictures a script names, as full paths, into <var>.
function(suite_resource_images script var)
  file(STRINGS "${script}" lines REGEX "^[ \t]*[A-Za-z0-9_]+[ \t]+(BITMAP|ICON|CURSOR)[ \t]+\"")
  get_filename_component(folder "${script}" DIRECTORY)
  set(images "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*[A-Za-z0-9_]+[ \t]+(BITMAP|ICON|CURSOR)[ \t]+\"([^\"]+)\"")
      list(APPEND images "${folder}/${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES images)
  set(${var} "${images}" PARENT_SCOPE)
endfunction()

function(_suite_hex_bytes file var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

set(body "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  _suite_hex_bytes("${file}" bytes)
  # A script is text in UTF-8: bytes above 0x7F are cast, or they would
  # narrow into the char array.
  string(REGEX REPLACE "0x([89a-f][0-9a-f])," "char(0x\\1)," bytes "${bytes}")
  get_filename_component(name "${file}" NAME)
  string(APPEND body "const char script${index}[] = { ${bytes} 0 };\n")
  suite_resource_images("${file}" images)
  set(files "")
  set(image 0)
  foreach(picture IN LISTS images)
    if(NOT EXISTS "${picture}")
      message(FATAL_ERROR "${name} names ${picture}, which is not there")
    endif()
    _suite_hex_bytes("${picture}" pixels)
    get_filename_component(pictureName "${picture}" NAME)
    string(APPEND body "const unsigned char script${index}_${image}[] = { ${pixels} 0 };\n")
    string(APPEND files "    { \"${pictureName}\", script${index}_${image}, sizeof(script${index}_${image}) - 1 },\n")
    math(EXPR image "${image} + 1")
  endforeach()
  if(image GREATER 0)
    string(APPEND body "const CEmbeddedFile files${index}[] = {\n${files}};\n")
    string(APPEND entries "    { \"${name}\", script${index}, sizeof(script${index}) - 1, files${index} },\n")
  else()
    string(APPEND entries "    { \"${name}\", script${index}, sizeof(script${index}) - 1 },\n")
  endif()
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
