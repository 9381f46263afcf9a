# Build settings that must never be written into the repository.
#
# OV_HANDSHAKE_KEY: the 42-character key the shell and the back end share for the
# boot handshake. Give it on the command line for release builds; otherwise a random
# one is made once per build tree and kept in ${CMAKE_BINARY_DIR}/handshake.key so
# the shell and the staged back end always agree.
set(OV_HANDSHAKE_KEY "" CACHE STRING "42-character boot handshake key shared with ovserver")

set(_ov_key_file ${CMAKE_BINARY_DIR}/handshake.key)
if(OV_HANDSHAKE_KEY STREQUAL "")
  if(NOT EXISTS ${_ov_key_file})
    string(RANDOM LENGTH 42
      ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      _ov_generated_key)
    file(WRITE ${_ov_key_file} "${_ov_generated_key}")
  endif()
  file(READ ${_ov_key_file} OV_HANDSHAKE_KEY_VALUE)
  string(STRIP "${OV_HANDSHAKE_KEY_VALUE}" OV_HANDSHAKE_KEY_VALUE)
else()
  set(OV_HANDSHAKE_KEY_VALUE "${OV_HANDSHAKE_KEY}")
  file(WRITE ${_ov_key_file} "${OV_HANDSHAKE_KEY_VALUE}")
endif()

string(LENGTH "${OV_HANDSHAKE_KEY_VALUE}" _ov_key_len)
if(NOT _ov_key_len EQUAL 42)
  message(FATAL_ERROR "OV_HANDSHAKE_KEY must be exactly 42 ASCII characters (got ${_ov_key_len})")
endif()

# C++ side: a generated header (in the build tree only).
set(OV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/handshake_key.hpp.in
  ${OV_GENERATED_DIR}/ov/handshake_key.hpp @ONLY)
# Back-end side: the staging step copies this file beside server/loader.js.
set(OV_HANDSHAKE_KEY_FILE ${_ov_key_file})
