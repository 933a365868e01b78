cmake_minimum_required(VERSION 3.25)
# Fails when a source file of one layer includes a header of a layer it may not depend on.
# Called as a build step by kestrune_layer() with
#   -DLAYER=<folder> -DALLOWED=<folder,folder,...> -DROOT=<source dir> -DSTAMP=<file>
string(REPLACE "," ";" allowed "${ALLOWED}")
list(APPEND allowed "${LAYER}")
file(GLOB_RECURSE files "${ROOT}/${LAYER}/*.h" "${ROOT}/${LAYER}/*.cpp")
set(problems "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"/]+)/" _ "${line}")
    set(folder "${CMAKE_MATCH_1}")
    if(NOT folder IN_LIST allowed)
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      string(APPEND problems "  ${shown}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "${LAYER}/ may include only ${ALLOWED} besides itself; these lines reach "
                      "a higher layer:\n${problems}")
endif()
file(TOUCH "${STAMP}")
