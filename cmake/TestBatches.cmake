# ctest entries of a GoogleTest program, several tests to a process. A
# sanitised program takes most of a second to start and end (registering its
# globals, the leak check at exit); starting it once per test was most of the
# suite's time.
#
# As gtest_discover_tests(... DISCOVERY_MODE PRE_TEST), the tests are listed
# when ctest runs, from the program as built, and listed again only after it
# is rebuilt or the batch size or this file changes. Consecutive suites share
# a process up to SKELVOR_TEST_BATCH tests; an entry is named
# "<program>/<first suite>..<last suite>". A larger suite has processes of its
# own, "<program>/<suite>" with ":<n>" after the first. Suites whose name
# matches SKIP_SUITES (a regular expression) get no entry here: they run in an
# entry of their own that prepares what they need (an X server, say).
#
# A test that skips itself fails its entry: GoogleTest's skip ends the
# process with success, which ctest would count as a pass, and every test has
# what it needs once scripts/install-deps.sh has run.

set(SKELVOR_TEST_BATCH 16 CACHE STRING "Most tests run in one process")
set(_skelvor_test_batches_script ${CMAKE_CURRENT_LIST_FILE})
# What GoogleTest writes for a test that skipped itself.
set(SKELVOR_GTEST_SKIPPED "\\[  SKIPPED \\]")

# `skelvor_add_test_batches(target [ENVIRONMENT ...] [SKIP_SUITES regex])`
function(skelvor_add_test_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "SKIP_SUITES" "ENVIRONMENT")
  set(_base ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(_program $<TARGET_FILE:${target}>)
  file(GENERATE OUTPUT ${_base}_include.cmake CONTENT
"if(EXISTS \"${_program}\")
  if(\"${_program}\" IS_NEWER_THAN \"${_base}_tests.cmake\" OR
      \"${_base}_include.cmake\" IS_NEWER_THAN \"${_base}_tests.cmake\" OR
      \"${_skelvor_test_batches_script}\" IS_NEWER_THAN \"${_base}_tests.cmake\")
    include(\"${_skelvor_test_batches_script}\")
    _skelvor_write_test_batches(\"${CMAKE_COMMAND}\" \"${_program}\"
      \"${_base}_tests.cmake\" \"${SKELVOR_TEST_BATCH}\" \"${_arg_ENVIRONMENT}\"
      \"${_arg_SKIP_SUITES}\")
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
function(_skelvor_write_test_batches cmake program out batch environment skip)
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
  # Whole suites gathered for the next process: their filters, their count
  # of tests, the first and last suite's names.
  set(_gathered "")
  set(_gathered_count 0)
  set(_first "")
  set(_last "")
  macro(_skelvor_add_batch name filter)
    string(APPEND _script
      "add_test([==[${_prefix}${name}]==] \"${program}\" [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${_prefix}${name}]==] PROPERTIES ENVIRONMENT [==[${environment}]==]\n"
      "  FAIL_REGULAR_EXPRESSION [==[${SKELVOR_GTEST_SKIPPED}]==])\n")
  endmacro()
  macro(_skelvor_add_gathered)
    if(_gathered_count GREATER 0)
      set(_name ${_first})
      if(NOT _last STREQUAL _first)
        string(APPEND _name "..${_last}")
      endif()
      list(JOIN _gathered ":" _filter)
      _skelvor_add_batch(${_name} ${_filter})
    endif()
    set(_gathered "")
    set(_gathered_count 0)
    set(_first "")
  endmacro()
  set(_suite "")
  set(_names "")
  # A trailing empty line closes the last suite.
  foreach(_line IN LISTS _lines ITEMS "")
    if(_line MATCHES "^  ([^ ]+)")
      list(APPEND _names ${CMAKE_MATCH_1})
      continue()
    endif()
    list(LENGTH _names _count)
    if(_suite STREQUAL "" OR _count EQUAL 0 OR _suite MATCHES "(^|/)DISABLED_")
      # nothing to run
    elseif(NOT skip STREQUAL "" AND _suite MATCHES "${skip}")
      # run by an entry of its own
    elseif(_count GREATER batch)
      # A large suite runs in processes of its own, `batch` tests each.
      _skelvor_add_gathered()
      set(_part 0)
      set(_start 0)
      while(_start LESS _count)
        math(EXPR _left "${_count} - ${_start}")
        if(_left GREATER batch)
          set(_left ${batch})
        endif()
        list(SUBLIST _names ${_start} ${_left} _chunk)
        list(TRANSFORM _chunk PREPEND "${_suite}.")
        list(JOIN _chunk ":" _filter)
        set(_name ${_suite})
        if(_part GREATER 0)
          string(APPEND _name ":${_part}")
        endif()
        _skelvor_add_batch(${_name} ${_filter})
        math(EXPR _part "${_part} + 1")
        math(EXPR _start "${_start} + ${batch}")
      endwhile()
    else()
      math(EXPR _total "${_gathered_count} + ${_count}")
      if(_total GREATER batch)
        _skelvor_add_gathered()
      endif()
      list(APPEND _gathered "${_suite}.*")
      math(EXPR _gathered_count "${_gathered_count} + ${_count}")
      if(_first STREQUAL "")
        set(_first ${_suite})
      endif()
      set(_last ${_suite})
    endif()
    set(_names "")
    set(_suite "")
    if(_line MATCHES "^([^ ]+)\\.")
      set(_suite ${CMAKE_MATCH_1})
    endif()
  endforeach()
  _skelvor_add_gathered()
  file(WRITE ${out} "${_script}")
endfunction()
