# How tests, benchmarks and the scripts they start run our own programs.
#
#   gamecore_program_command(VAR target)
#
# sets VAR to one path that runs `target` with the arguments given to it. Natively that is the
# program itself. In a build whose programs run under an emulator (CMAKE_CROSSCOMPILING_EMULATOR,
# as in the aarch64 build of scripts/test-arm64.sh) it is a launcher script beside the build that
# runs the program in the emulator, so the one path works wherever a program is started: as the
# COMMAND of add_test, compiled into a test, or handed to a shell script.
function(gamecore_program_command var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(launcher ${CMAKE_BINARY_DIR}/launchers/${target})
  get_property(made GLOBAL PROPERTY gamecore_launcher_${target})
  if(NOT made)
    set(command "")
    foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
      string(APPEND command "'${word}' ")
    endforeach()
    file(GENERATE OUTPUT ${launcher}
         CONTENT "#!/bin/sh\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY gamecore_launcher_${target} TRUE)
  endif()
  set(${var} ${launcher} PARENT_SCOPE)
endfunction()
