# Embeds a file's bytes into a generated C++ source.
#
# lirn_embed_file(<target> <input> <function>)
#   Adds to <target> a generated .cpp defining
#   `std::string_view <function>()` (a qualified name such as
#   lirn::embedded_file_kinds_json is allowed) that returns the bytes of
#   <input>. The source is regenerated whenever <input> changes.
#
# The same file runs in script mode (cmake -P) to do the generation.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _bytes "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _chars "${_hex}")
  # Split the qualified name into namespaces and the function name.
  string(REPLACE "::" ";" _parts "${FUNCTION}")
  list(POP_BACK _parts _name)
  set(_open "")
  set(_close "")
  foreach(_ns IN LISTS _parts)
    string(APPEND _open "namespace ${_ns} {\n")
    string(APPEND _close "}\n")
  endforeach()
  file(WRITE "${OUTPUT}.new"
    "// Generated from ${INPUT}; do not edit.\n"
    "#include <string_view>\n"
    "${_open}"
    "namespace { const char kData[] = {${_chars}'\\0'}; }\n"
    "std::string_view ${_name}() { return std::string_view(kData, ${_bytes}); }\n"
    "${_close}")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
  return()
endif()

set(LIRN_EMBED_FILE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(lirn_embed_file target input function)
  get_filename_component(_stem "${input}" NAME_WE)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${_stem}.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${_out} -DFUNCTION=${function}
            -P "${LIRN_EMBED_FILE_SCRIPT}"
    DEPENDS "${input}" "${LIRN_EMBED_FILE_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
endfunction()
