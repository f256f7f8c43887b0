# Reads the "NAME = words" lines of sources.mk into CMake lists.
file (STRINGS ${PROJECT_SOURCE_DIR}/sources.mk definitions
      REGEX "^[A-Z_]+ *=")
foreach (definition IN LISTS definitions)
  string (REGEX MATCH "^([A-Z_]+) *= *(.*)$" _ "${definition}")
  string (REPLACE " " ";" words "${CMAKE_MATCH_2}")
  set (${CMAKE_MATCH_1} ${words})
endforeach ()

# Paths in sources.mk are from the top of the tree.
function (from_top out)
  set (paths)
  foreach (path IN LISTS ARGN)
    list (APPEND paths ${PROJECT_SOURCE_DIR}/${path})
  endforeach ()
  set (${out} ${paths} PARENT_SCOPE)
endfunction ()
