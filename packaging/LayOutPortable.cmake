# Runs at install time: the folder's data part, made only where nothing is there yet, since a
# catalogue and pictures found in the folder are the user's.
# The desktop entry needs the folder's absolute path; a relative --prefix is taken from where
# the install was started, as the files were.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${prefix}")
  execute_process(COMMAND pwd OUTPUT_VARIABLE cwd OUTPUT_STRIP_TRAILING_WHITESPACE)
  cmake_path(ABSOLUTE_PATH prefix BASE_DIRECTORY "${cwd}" NORMALIZE)
endif()
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
set(home "$ENV{DESTDIR}${prefix}")
set(catalogue "${home}/DATA/BD.bin")

# A folder carried over from Windows may spell DATA otherwise; the program would not see it.
file(GLOB entries RELATIVE "${home}" "${home}/*")
foreach(entry IN LISTS entries)
  string(TOUPPER "${entry}" upper)
  if(upper STREQUAL "DATA" AND NOT entry STREQUAL "DATA")
    message(WARNING "${home}/${entry} is not read by the program, which looks for DATA: rename it to DATA "
                    "(a new, empty DATA is made now; nothing in ${entry} is touched)")
  endif()
endforeach()

file(MAKE_DIRECTORY "${home}/DATA/IMAGE/1" "${home}/DATA/IMAGE/2")
if(EXISTS "${catalogue}" OR IS_SYMLINK "${catalogue}")
  message(STATUS "Kept the catalogue: ${catalogue}")
else()
  execute_process(COMMAND "${VANTOREL_TOOL}" create "${catalogue}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not create the catalogue ${catalogue} (${rc})")
  endif()
  message(STATUS "Created an empty catalogue: ${catalogue}")
endif()

# Desktop entry values are escaped twice: once as a string, then quoted as an Exec argument.
function(desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
function(desktop_argument out value)
  foreach(c "\\" "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" value "${value}")
  endforeach()
  string(REPLACE "%" "%%" value "${value}")
  desktop_string(value "\"${value}\"")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

desktop_argument(VANTOREL_DESKTOP_EXEC "${prefix}/Vantorel_2021")
desktop_string(path "${prefix}")
set(VANTOREL_DESKTOP_PATH "Path=${path}\n")
desktop_string(VANTOREL_DESKTOP_ICON "${prefix}/icons/hicolor/256x256/apps/vantorel-db.png")
configure_file("${VANTOREL_DESKTOP_IN}" "${home}/vantorel-db.desktop" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
message(STATUS "Installing: ${home}/vantorel-db.desktop")
