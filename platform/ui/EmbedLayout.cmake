# Embeds a stored form layout into a binary as a byte array.
#
#   korvane_embed_layout(<target> <layout file> <symbol>)
#
# adds a generated source to <target> that defines
#   extern const std::string_view <symbol>;
# holding the file's bytes; declare it with KORVANE_LAYOUT(<symbol>) from
# platform/ui/LayoutResource.h. Run with -P, this file is the generator itself.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " _bytes "${_bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT}; do not edit.\n"
    "#include <cstddef>\n#include <string_view>\n\n"
    "namespace {\nconst unsigned char kBytes[] = {\n    ${_bytes}0x00};\n}  // namespace\n\n"
    "extern const std::string_view ${SYMBOL};\n"
    "const std::string_view ${SYMBOL}(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(KORVANE_EMBED_LAYOUT_SCRIPT ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "")

function(korvane_embed_layout target file symbol)
  get_filename_component(_input ${file} ABSOLUTE)
  set(_output ${CMAKE_CURRENT_BINARY_DIR}/layouts/${symbol}.cpp)
  add_custom_command(OUTPUT ${_output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_input} -DOUTPUT=${_output} -DSYMBOL=${symbol}
            -P ${KORVANE_EMBED_LAYOUT_SCRIPT}
    DEPENDS ${_input} ${KORVANE_EMBED_LAYOUT_SCRIPT}
    COMMENT "Embedding layout ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_output})
endfunction()
