# Installs the build into a scratch prefix and checks that every link of the
# installed guide and its documents leads to a file that was installed with
# them, so that a reader of share/doc/lork_tools finds what it points to.
#
# cmake -DBUILD=... -DPREFIX=... -P InstalledLinks.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

set(docs "${PREFIX}/share/doc/lork_tools")
if(NOT EXISTS "${docs}/README.md")
  message(FATAL_ERROR "the guide is not installed in ${docs}")
endif()
file(GLOB_RECURSE pages "${docs}/*.md")
set(broken "")
foreach(page IN LISTS pages)
  file(READ "${page}" text)
  get_filename_component(folder "${page}" DIRECTORY)
  # Square brackets would bind the list's separators: the link's opening
  # becomes a mark of its own first, and then the brackets go.
  string(REPLACE "](" "<link>(" text "${text}")
  string(REPLACE "[" "" text "${text}")
  string(REPLACE "]" "" text "${text}")
  string(REPLACE ";" "" text "${text}")
  string(REGEX MATCHALL "<link>\\([^)]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>\\(([^)#]*).*\\)$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS "${folder}/${target}")
      file(RELATIVE_PATH shown "${docs}" "${page}")
      list(APPEND broken "${shown}: ${target}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
if(broken)
  list(JOIN broken "\n  " lines)
  message(FATAL_ERROR "links to files that are not installed:\n  ${lines}")
endif()
