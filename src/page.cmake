# The embedded page. When the page project is installed (node_modules) its build runs
# whenever its sources change; the build output src/client/dist-renderer is then
# embedded. Until the page has been built once, a minimal fallback page is embedded.
set(OV_CLIENT_DIR ${PROJECT_SOURCE_DIR}/src/client)
set(OV_PAGE_DIST ${OV_CLIENT_DIR}/dist-renderer)
set(_page_build_deps)

set(_has_build_script FALSE)
if(EXISTS ${OV_CLIENT_DIR}/package.json)
  file(READ ${OV_CLIENT_DIR}/package.json _pkg)
  string(JSON _build_script ERROR_VARIABLE _no_build GET "${_pkg}" scripts build)
  if(NOT _no_build AND _build_script)
    set(_has_build_script TRUE)
  endif()
endif()

if(_has_build_script AND EXISTS ${OV_CLIENT_DIR}/node_modules)
  find_program(NPM npm REQUIRED)
  file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS
    ${OV_CLIENT_DIR}/src/*
    ${OV_CLIENT_DIR}/public/*)
  file(GLOB _page_configs CONFIGURE_DEPENDS
    ${OV_CLIENT_DIR}/index.html
    ${OV_CLIENT_DIR}/package.json
    ${OV_CLIENT_DIR}/package-lock.json
    ${OV_CLIENT_DIR}/vite.config.*
    ${OV_CLIENT_DIR}/tsconfig*.json)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/page-build.stamp)
  # index.html is an output too, so a removed build output is made again.
  add_custom_command(OUTPUT ${_stamp} ${OV_PAGE_DIST}/index.html
    COMMAND ${NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    WORKING_DIRECTORY ${OV_CLIENT_DIR}
    DEPENDS ${_page_sources} ${_page_configs}
    COMMENT "Building the page (npm run build in src/client)"
    VERBATIM)
  add_custom_target(ov_page_build DEPENDS ${_stamp})
  set(_page_build_deps ov_page_build)
endif()

fw_embed_assets(ov_page_assets NAME ov_page
  DIR ${OV_PAGE_DIST}
  FALLBACK ${CMAKE_CURRENT_SOURCE_DIR}/fallback_page
  DEPENDS ${_page_build_deps})

fw_embed_assets(ov_icon_assets NAME ov_icons
  DIR ${PROJECT_SOURCE_DIR}/icons
  FALLBACK ${PROJECT_SOURCE_DIR}/icons)
