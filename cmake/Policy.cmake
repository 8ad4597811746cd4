# One target carries the compile policy; every target of the project links it.
add_library(skelvor_policy INTERFACE)
target_compile_features(skelvor_policy INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(skelvor_policy INTERFACE
  -Wall -Wextra -pedantic -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wshadow)
target_compile_definitions(skelvor_policy INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_USE_QSTRINGBUILDER)
target_include_directories(skelvor_policy INTERFACE ${PROJECT_SOURCE_DIR})

if(SKELVOR_SANITIZE)
  target_compile_options(skelvor_policy INTERFACE
    -fsanitize=${SKELVOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Test code (targets with SKELVOR_TEST_CODE set) leaves out the null and
  # alignment checks, a quarter of a sanitised test file's compile: a null
  # access in a test still stops it with AddressSanitizer's report, and the
  # program's own code keeps both checks.
  if(SKELVOR_SANITIZE MATCHES "undefined")
    target_compile_options(skelvor_policy INTERFACE
      $<$<BOOL:$<TARGET_PROPERTY:SKELVOR_TEST_CODE>>:-fno-sanitize=null,alignment>)
  endif()
  target_link_options(skelvor_policy INTERFACE -fsanitize=${SKELVOR_SANITIZE})
  # At a fixed address a program starts without relocating the millions of
  # pointers in the sanitizers' own data, which is most of a short test's run.
  # The code stays position-independent, as Qt asks; ThreadSanitizer keeps
  # the position-independent program its run-time expects.
  if(NOT SKELVOR_SANITIZE MATCHES "thread")
    target_link_options(skelvor_policy INTERFACE -no-pie)
  endif()
  # Sanitised test programs are some hundred megabytes each: gold links
  # them in about a third of the default linker's time; Clang's sanitizer
  # run-times take lld (gold warns on every program), which is faster still.
  include(CheckLinkerFlag)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    check_linker_flag(CXX -fuse-ld=lld SKELVOR_LINKER_LLD)
  endif()
  if(SKELVOR_LINKER_LLD)
    target_link_options(skelvor_policy INTERFACE -fuse-ld=lld)
  else()
    check_linker_flag(CXX -fuse-ld=gold SKELVOR_LINKER_GOLD)
    if(SKELVOR_LINKER_GOLD)
      target_link_options(skelvor_policy INTERFACE -fuse-ld=gold)
    endif()
  endif()
endif()

set(CMAKE_AUTOMOC ON)

# `skelvor_folders_below(dir out)`: `dir` and every folder added below it.
function(skelvor_folders_below dir out)
  set(_all ${dir})
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir ${_subdirs})
    skelvor_folders_below(${_subdir} _below)
    list(APPEND _all ${_below})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# `skelvor_targets_below(dir out)`: the targets of those folders.
function(skelvor_targets_below dir out)
  skelvor_folders_below(${dir} _folders)
  set(_all "")
  foreach(_folder ${_folders})
    get_property(_targets DIRECTORY ${_folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND _all ${_targets})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# A library per source folder: every .cpp and .h in the folder and its topic
# subfolders belongs to it, except the folder's own main.cpp (a program's).
function(skelvor_add_library name folder)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC skelvor_policy)
endfunction()
