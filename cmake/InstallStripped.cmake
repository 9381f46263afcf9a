# ov_install_stripped(<target>...)
#
# Installs executables into the install folder's root, stripped, with their debug info
# split off into `.debug/<name>.debug` beside them (the folder gdb looks in by itself);
# each stripped file carries a debug link to its debug file.
find_program(OV_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY} REQUIRED)

function(ov_install_stripped)
  foreach(target ${ARGN})
    install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT runtime)
    install(CODE "
      set(_exe \"\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:${target}>\")
      set(_dbg_dir \"\${CMAKE_INSTALL_PREFIX}/.debug\")
      set(_dbg \"\${_dbg_dir}/$<TARGET_FILE_NAME:${target}>.debug\")
      file(MAKE_DIRECTORY \"\${_dbg_dir}\")
      message(STATUS \"Splitting debug info: \${_dbg}\")
      execute_process(COMMAND \"${OV_OBJCOPY}\" --only-keep-debug \"\${_exe}\" \"\${_dbg}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${OV_OBJCOPY}\" --strip-debug --strip-unneeded
                              \"--add-gnu-debuglink=\${_dbg}\" \"\${_exe}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    " COMPONENT runtime)
  endforeach()
endfunction()
