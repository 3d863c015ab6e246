# Configures the project with TALMO_PAYLOAD_DIR naming a folder of payload files:
# first one with a missing and an empty file, which must stop the configuration and
# name both manifest entries, then a complete one, which must be accepted.
#   cmake -DSOURCE_DIR=<project> -DSTANDINS=<stand-in folder> -DWORK=<scratch> -P <this>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/files")
file(GLOB standins "${STANDINS}/*")
file(COPY ${standins} DESTINATION "${WORK}/files")

function(configure result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build" -G Ninja
            -DBUILD_TESTING=OFF "-DTALMO_PAYLOAD_DIR=${WORK}/files"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

file(REMOVE "${WORK}/files/JDOM.jar")
file(WRITE "${WORK}/files/LICENSE.txt" "")
configure(code out)
if(code EQUAL 0)
  message(FATAL_ERROR "a folder lacking files was accepted:\n${out}")
endif()
foreach(expected "missing: entry 107 row 5 (..\\jdom.jar, JDOM)"
                 "empty:   entry 108 row 9 (..\\license.txt, LICENSE)")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the message does not name \"${expected}\":\n${out}")
  endif()
endforeach()

file(COPY "${STANDINS}/JDOM.jar" "${STANDINS}/LICENSE.txt" DESTINATION "${WORK}/files")
file(REMOVE_RECURSE "${WORK}/build")
configure(code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a complete folder was refused:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
