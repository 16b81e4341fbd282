# The layering of the libraries, checked at every build.
#
# A library's link line says what it builds on. Its files may include headers of its own area and
# of the areas of the libraries it links (directly or through them), nothing else; an include that
# reaches past the link line - a lower layer including a higher one, or a cycle - fails the build.
# Lua headers may be included only where the library links LuaJIT itself (the engine's script
# layer, script/), so a subsystem core that includes them fails the build too. The link graph
# itself must be acyclic: configuring stops on a cycle.
#
# A library checks its sources and the headers beside them of the same name; a library alone in
# its area also checks the area's other headers.

# The gamecore libraries `target` links, directly and through others (INTERFACE ones included).
function(gamecore_link_closure target path out)
  if(target IN_LIST path)
    string(REPLACE ";" " -> " chain "${path};${target}")
    string(REGEX REPLACE "^ -> " "" chain "${chain}")
    message(FATAL_ERROR "library cycle: ${chain}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  set(closure "")
  foreach(link ${links})
    if(TARGET ${link} AND link MATCHES "^gamecore_")
      gamecore_link_closure(${link} "${path};${target}" sub)
      list(APPEND closure ${link} ${sub})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set(${out} "${closure}" PARENT_SCOPE)
endfunction()

function(gamecore_check_layers)
  set(areas_of_libraries "")
  foreach(lib ${GAMECORE_LIBRARIES})
    get_target_property(area ${lib} GAMECORE_AREA)
    list(APPEND areas_of_libraries ${area})
  endforeach()
  foreach(lib ${GAMECORE_LIBRARIES})
    get_target_property(area ${lib} GAMECORE_AREA)
    gamecore_link_closure(${lib} "" closure)
    set(allowed ${area})
    foreach(dep ${closure})
      get_target_property(dep_area ${dep} GAMECORE_AREA)
      if(dep_area)
        list(APPEND allowed ${dep_area})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    get_target_property(links ${lib} LINK_LIBRARIES)
    set(lua OFF)
    if("PkgConfig::LUAJIT" IN_LIST links)
      set(lua ON)
    endif()

    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    set(files "")
    foreach(source ${sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND files ${source})
      string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
      if(EXISTS ${header})
        list(APPEND files ${header})
      endif()
    endforeach()
    list(FIND areas_of_libraries ${area} first)
    list(REMOVE_AT areas_of_libraries ${first})
    if(NOT area IN_LIST areas_of_libraries)
      file(GLOB headers ${PROJECT_SOURCE_DIR}/${area}/*.h)
      list(APPEND files ${headers})
    endif()
    list(APPEND areas_of_libraries ${area})
    list(REMOVE_DUPLICATES files)

    string(REPLACE ";" "," allowed_list "${allowed}")
    set(file_list ${CMAKE_CURRENT_BINARY_DIR}/layers/${lib}.files)
    string(REPLACE ";" "\n" file_lines "${files}")
    file(WRITE ${file_list}.in "${file_lines}\n")
    configure_file(${file_list}.in ${file_list} COPYONLY)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers/${lib}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=${lib} -DAREA=${area} -DALLOWED=${allowed_list} -DLUA=${lua}
              -DFILES=${file_list} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${files} ${file_list} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      COMMENT "Checking the includes of ${lib}" VERBATIM)
    add_custom_target(${lib}_layers DEPENDS ${stamp})
    add_dependencies(${lib} ${lib}_layers)
  endforeach()
endfunction()
