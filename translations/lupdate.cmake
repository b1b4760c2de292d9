# Runs Qt's lupdate over the program's sources against vantorel_ru.ts. MODE=update brings new texts
# into the file; MODE=check does it on a copy in WORK and fails while a text has no finished
# Russian or the file keeps one that the sources no longer have.
cmake_minimum_required(VERSION 3.25)
set(ts ${CMAKE_CURRENT_LIST_DIR}/vantorel_ru.ts)
# Every folder where a tr() text may live, not only the kit.
set(folders kit data forms app tools theme)
list(TRANSFORM folders PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)

if(MODE STREQUAL "check")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  file(COPY_FILE ${ts} ${WORK}/vantorel_ru.ts)
  set(ts ${WORK}/vantorel_ru.ts)
elseif(NOT MODE STREQUAL "update")
  message(FATAL_ERROR "MODE is check or update")
endif()

# No line numbers in the file: moving code does not change it.
execute_process(COMMAND ${LUPDATE} -silent -locations none -extensions cpp,h ${folders} -ts ${ts}
                RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed)
  message(FATAL_ERROR "lupdate failed (${failed}):\n${said}")
endif()
if(MODE STREQUAL "update")
  return()
endif()

# What is left without the finished messages is new, untranslated or gone from the sources.
execute_process(COMMAND ${LCONVERT} -no-finished -locations none -i ${ts} -o ${WORK}/left.ts
                RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed)
  message(FATAL_ERROR "lconvert failed (${failed}):\n${said}")
endif()
file(READ ${WORK}/left.ts left)
string(REGEX MATCHALL "<source>[^<]*</source>" sources "${left}")
if(sources)
  list(TRANSFORM sources REPLACE "</?source>" "")
  list(JOIN sources "\n  " sources)
  message(FATAL_ERROR "vantorel_ru.ts is out of step with the sources (refresh it with the update_translations"
                      " target and give the new texts their Russian):\n  ${sources}")
endif()
