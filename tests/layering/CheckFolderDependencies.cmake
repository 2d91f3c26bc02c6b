# Checks that the folders depend on each other one way only: editor -> panel -> engine, and the
# processor (plugin) -> engine. The processor reaches the window only through the interface it
# declares itself (CTLNEditorLink); the panel declares the listener interfaces it calls
# (CControlListeners), which the editor implements. Inside the engine, the voices include nothing
# of the instrument: a voice reads its instrument through its context and plays a QVoiceZone, so it
# is built, tested and benchmarked alone. Run as: cmake -DSOURCE_DIR=<root> -P CheckFolderDependencies.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

function(headers_of folder out)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR}/${folder} ${SOURCE_DIR}/${folder}/*.h)
  set(names)
  foreach(path IN LISTS found)
    get_filename_component(name ${path} NAME)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

headers_of(plugin plugin_headers)
headers_of(editor editor_headers)
headers_of(panel panel_headers)
headers_of(engine/instrument instrument_headers)

set(violations)
# check(folder forbidden-headers...): no file of the folder includes any of them.
function(check folder)
  set(forbidden ${ARGN})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      get_filename_component(name "${included}" NAME)
      if(name IN_LIST forbidden)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        list(APPEND violations "${shown} includes ${included}")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

check(plugin ${editor_headers} ${panel_headers})
check(panel ${editor_headers} ${plugin_headers})
check(engine ${plugin_headers} ${editor_headers} ${panel_headers})
check(engine/voice ${instrument_headers})

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "folder dependencies run the wrong way:\n  ${shown}")
endif()
message(STATUS "folder dependencies: editor -> panel -> engine, plugin -> engine, engine/voice without engine/instrument")
