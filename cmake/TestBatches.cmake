# ctest entries of a GoogleTest program, a few tests of one suite to a
# process. A sanitised program takes most of a second to start and end
# (registering its globals, the leak check at exit); starting it once per
# test was most of the suite's time.
#
# As gtest_discover_tests(... DISCOVERY_MODE PRE_TEST), the tests are listed
# when ctest runs, from the program as built, and listed again only after it
# is rebuilt. An entry is named "<program>/<suite>", with ":<n>" after the
# first where a suite has more than SKELVOR_TEST_BATCH tests.

set(SKELVOR_TEST_BATCH 8 CACHE STRING "Most tests of a suite run in one process")
set(_skelvor_test_batches_script ${CMAKE_CURRENT_LIST_FILE})

# `skelvor_add_test_batches(target [ENVIRONMENT ...])`
function(skelvor_add_test_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "ENVIRONMENT")
  set(_base ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(_program $<TARGET_FILE:${target}>)
  file(GENERATE OUTPUT ${_base}_include.cmake CONTENT
"if(EXISTS \"${_program}\")
  if(\"${_program}\" IS_NEWER_THAN \"${_base}_tests.cmake\")
    include(\"${_skelvor_test_batches_script}\")
    _skelvor_write_test_batches(\"${CMAKE_COMMAND}\" \"${_program}\"
      \"${_base}_tests.cmake\" \"${SKELVOR_TEST_BATCH}\" \"${_arg_ENVIRONMENT}\")
  endif()
  include(\"${_base}_tests.cmake\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_base}_include.cmake)
endfunction()

# Run when ctest reads the tests: lists the program's tests and writes one
# add_test a batch.
function(_skelvor_write_test_batches cmake program out batch environment)
  execute_process(COMMAND ${cmake} -E env ${environment}
      ${program} --gtest_list_tests
    OUTPUT_VARIABLE _listing RESULT_VARIABLE _result TIMEOUT 120)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${_result}):\n${_listing}")
  endif()
  # Brackets and semicolons stand only in the comments after typed and
  # value-parameterised names; either would upset the list below.
  string(REGEX REPLACE "[][;]" "_" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  get_filename_component(_prefix ${program} NAME)
  string(APPEND _prefix "/")
  set(_script "")
  set(_suite "")
  set(_names "")
  # A trailing empty line closes the last suite.
  foreach(_line IN LISTS _lines ITEMS "")
    if(_line MATCHES "^  ([^ ]+)")
      list(APPEND _names ${CMAKE_MATCH_1})
      continue()
    endif()
    if(NOT _suite STREQUAL "" AND NOT "${_names}" STREQUAL "" AND NOT _suite MATCHES "(^|/)DISABLED_")
      list(LENGTH _names _count)
      set(_part 0)
      set(_start 0)
      while(_start LESS _count)
        math(EXPR _left "${_count} - ${_start}")
        if(_left GREATER batch)
          set(_left ${batch})
        endif()
        list(SUBLIST _names ${_start} ${_left} _chunk)
        if(_count GREATER batch)
          list(TRANSFORM _chunk PREPEND "${_suite}.")
          list(JOIN _chunk ":" _filter)
        else()
          set(_filter "${_suite}.*")
        endif()
        set(_name ${_prefix}${_suite})
        if(_part GREATER 0)
          string(APPEND _name ":${_part}")
        endif()
        string(APPEND _script
          "add_test([==[${_name}]==] \"${program}\" [==[--gtest_filter=${_filter}]==])\n"
          "set_tests_properties([==[${_name}]==] PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
        math(EXPR _part "${_part} + 1")
        math(EXPR _start "${_start} + ${batch}")
      endwhile()
    endif()
    set(_names "")
    set(_suite "")
    if(_line MATCHES "^([^ ]+)\\.")
      set(_suite ${CMAKE_MATCH_1})
    endif()
  endforeach()
  file(WRITE ${out} "${_script}")
endfunction()
