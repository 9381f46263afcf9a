# fw_embed_assets(<target> NAME <symbol> DIR <folder> [FALLBACK <folder>] [DEPENDS <targets>...])
#
# Makes a static library <target> holding every file of <folder> (or of FALLBACK while
# <folder> has no index.html) brotli-compressed, reachable through
# `const fw::EmbeddedAssets& <symbol>()`. The table is refreshed on every build and only
# rewritten when a file changed.
function(fw_embed_assets target)
  cmake_parse_arguments(ARG "" "NAME;DIR;FALLBACK" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(generated ${out}/${ARG_NAME}.cpp ${out}/${ARG_NAME}_blob.cpp)
  set(fallback_args)
  if(ARG_FALLBACK)
    set(fallback_args --fallback ${ARG_FALLBACK})
  endif()
  add_custom_target(${target}_refresh
    COMMAND fw_embed_assets --out ${out} --name ${ARG_NAME} --dir ${ARG_DIR} ${fallback_args}
    BYPRODUCTS ${generated} ${out}/${ARG_NAME}.bin
    COMMENT "Embedding ${ARG_DIR}"
    VERBATIM)
  add_dependencies(${target}_refresh fw_embed_assets)
  if(ARG_DEPENDS)
    add_dependencies(${target}_refresh ${ARG_DEPENDS})
  endif()
  set_source_files_properties(${generated} PROPERTIES GENERATED TRUE)
  set_source_files_properties(${out}/${ARG_NAME}_blob.cpp PROPERTIES OBJECT_DEPENDS ${out}/${ARG_NAME}.bin)
  add_library(${target} STATIC ${generated})
  target_link_libraries(${target} PUBLIC fw_assets)
  add_dependencies(${target} ${target}_refresh)
endfunction()
