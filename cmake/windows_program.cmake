# The resources of a Windows program: its icon (drawn from app/resources/program.svg at the sizes
# Explorer asks for), its version information and, for the window program, its manifest.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(kestrune_icon ${PROJECT_BINARY_DIR}/windows/program.ico)
set(kestrune_icon_drawing ${PROJECT_SOURCE_DIR}/app/resources/program.svg)
if(NOT TARGET kestrune_icon)
  # One picture per size Explorer asks for; the largest stays PNG inside the icon, as Windows
  # expects it.
  set(icon_folder ${PROJECT_BINARY_DIR}/windows)
  set(draw_commands)
  set(icon_arguments)
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND draw_commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon_folder}/program-${size}.png
         ${kestrune_icon_drawing})
    if(size EQUAL 256)
      list(APPEND icon_arguments -r)
    endif()
    list(APPEND icon_arguments ${icon_folder}/program-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${kestrune_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_folder}
    ${draw_commands}
    COMMAND ${ICOTOOL} -c -o ${kestrune_icon} ${icon_arguments}
    DEPENDS ${kestrune_icon_drawing}
    COMMENT "Drawing the program icon")
  add_custom_target(kestrune_icon DEPENDS ${kestrune_icon})
endif()

# kestrune_windows_resources(target description file-name [WINDOW]): WINDOW adds the manifest.
function(kestrune_windows_resources target description file_name)
  set(window_program OFF)
  if("WINDOW" IN_LIST ARGN)
    set(window_program ON)
  endif()
  # File properties want four numbers; a version of two ("2.18") fills the rest with 0.
  set(version_patch "${PROJECT_VERSION_PATCH}")
  if("${version_patch}" STREQUAL "")
    set(version_patch 0)
  endif()
  set(version_commas ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${version_patch},0)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(manifest_line "")
  if(window_program)
    configure_file(${PROJECT_SOURCE_DIR}/app/windows/program.manifest ${folder}/program.manifest @ONLY)
    # 1 is the program's own manifest, 24 the manifest resource type.
    set(manifest_line "1 24 \"${folder}/program.manifest\"")
  endif()
  file(CONFIGURE OUTPUT ${folder}/program.rc @ONLY CONTENT [=[
#include <winver.h>
1 ICON "@kestrune_icon@"
@manifest_line@
VS_VERSION_INFO VERSIONINFO
FILEVERSION @version_commas@
PRODUCTVERSION @version_commas@
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "080404B0"
    BEGIN
      VALUE "CompanyName", "KestruneTrellisor"
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@PROJECT_VERSION@"
      VALUE "InternalName", "@target@"
      VALUE "OriginalFilename", "@file_name@"
      VALUE "ProductName", "KestruneTrellisor"
      VALUE "ProductVersion", "@PROJECT_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0804, 1200
  END
END
]=])
  target_sources(${target} PRIVATE ${folder}/program.rc)
  set_source_files_properties(${folder}/program.rc PROPERTIES OBJECT_DEPENDS ${kestrune_icon})
  add_dependencies(${target} kestrune_icon)
endfunction()
