# The layers of the core. Each folder is one library whose dependencies run one way only:
#   base <- web <- items;  base <- package;  base, web, items, package <- acquire.
# kestrune_layer() makes the library and a build step that refuses any #include "other/..." of a
# folder the layer does not depend on, so a lower layer cannot reach a higher one even through
# a header-only include.
function(kestrune_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;DEPENDS;LIBRARIES")
  add_library(kestrune_${name} STATIC ${layer_SOURCES})
  target_include_directories(kestrune_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set(dependencies "")
  foreach(dependency IN LISTS layer_DEPENDS)
    list(APPEND dependencies kestrune_${dependency})
  endforeach()
  target_link_libraries(kestrune_${name} PUBLIC ${dependencies} ${layer_LIBRARIES})

  list(JOIN layer_DEPENDS "," allowed)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DALLOWED=${allowed} -DROOT=${CMAKE_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${layer_SOURCES} ${headers} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${name}/"
    VERBATIM)
  add_custom_target(kestrune_${name}_includes DEPENDS ${stamp})
  add_dependencies(kestrune_${name} kestrune_${name}_includes)
endfunction()
