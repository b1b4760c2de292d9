# cmake -Droot=DIR -Dsuites=a,b,... -P fresh-homes.cmake: an empty home for each suite under DIR.
file(REMOVE_RECURSE ${root})
string(REPLACE "," ";" suites "${suites}")
foreach(suite ${suites})
  set(home ${root}/${suite})
  file(MAKE_DIRECTORY ${home}/.config ${home}/.local/share ${home}/.local/state ${home}/.cache)
endforeach()
