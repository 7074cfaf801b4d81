# The engine's ties that go through small headers, checked over the source tree: no file of core/,
# render/, physics/ or characters/ includes a game header but game/GameServices.h; HOBJECT is
# declared only in core/ObjectHandle.h; the console's header, included nearly everywhere, includes no
# renderer header. Run as `cmake -DSOURCE_DIR=<tree> -P EngineIncludes.cmake`.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not given")
endif()

set(faults "")
foreach(folder core render physics characters)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(path ${files})
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"game/")
    foreach(line ${includes})
      if(NOT line MATCHES "\"game/GameServices\\.h\"")
        file(RELATIVE_PATH name ${SOURCE_DIR} ${path})
        list(APPEND faults "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/render/*.h ${SOURCE_DIR}/physics/*.h
  ${SOURCE_DIR}/characters/*.h ${SOURCE_DIR}/game/*.h ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/render/*.cpp
  ${SOURCE_DIR}/physics/*.cpp ${SOURCE_DIR}/characters/*.cpp ${SOURCE_DIR}/game/*.cpp)
foreach(path ${sources})
  file(STRINGS ${path} handles REGEX "typedef[ \t]+(class[ \t]+)?EObject[ \t]*\\*[ \t]*HOBJECT|using[ \t]+HOBJECT[ \t]*=")
  file(RELATIVE_PATH name ${SOURCE_DIR} ${path})
  if(handles AND NOT name STREQUAL "core/ObjectHandle.h")
    list(APPEND faults "${name}: declares HOBJECT again")
  endif()
endforeach()

file(STRINGS ${SOURCE_DIR}/core/Console.h renderer REGEX "^[ \t]*#[ \t]*include[ \t]*\"render/")
foreach(line ${renderer})
  list(APPEND faults "core/Console.h: ${line}")
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The engine's ties go around the headers that should carry them:\n  ${text}")
endif()
