# Builds Octave modules (.oct files) against the include folders that
# mkoctfile reports for the installed Octave, with the project's own flags.

find_program (MKOCTFILE NAMES mkoctfile REQUIRED)

function (octave_config var key)
  execute_process (COMMAND ${MKOCTFILE} -p ${key}
                   OUTPUT_VARIABLE value
                   OUTPUT_STRIP_TRAILING_WHITESPACE
                   COMMAND_ERROR_IS_FATAL ANY)
  set (${var} "${value}" PARENT_SCOPE)
endfunction ()

octave_config (OCTAVE_INCLUDE_DIR OCTINCLUDEDIR)

# Octave itself provides liboctave and liboctinterp to the modules it loads,
# so, like mkoctfile on Debian, the modules do not link them explicitly.
add_library (octave_headers INTERFACE)
target_include_directories (octave_headers SYSTEM INTERFACE
                            ${OCTAVE_INCLUDE_DIR}/.. ${OCTAVE_INCLUDE_DIR})

function (add_octave_module name)
  add_library (${name} MODULE ${ARGN})
  target_link_libraries (${name} PRIVATE octave_headers)
  # Octave looks the entry points up by name: they must stay visible.
  set_target_properties (${name} PROPERTIES
                         PREFIX ""
                         SUFFIX ".oct"
                         LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  target_link_options (${name} PRIVATE -Wl,-Bsymbolic)
endfunction ()
