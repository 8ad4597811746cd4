# Precompiled headers for every target of the project, decided once all
# targets exist: a target of a few sources gains little from them, and which
# heavy headers a target may take depends on what it links (the model has no
# widgets, only test programs have GoogleTest). Targets added later, in any
# folder, get them without a line of their own.
# Off by default: the precompiled headers of one build folder take some 6 GB
# (RelWithDebInfo), too much for many working copies on one disk, and they
# save about a fifth of a test file's compile.
option(SKELVOR_PCH "Precompile the heavy Qt, GoogleTest and JSON headers" OFF)

# Fewer sources than this: the header costs more to precompile than it saves.
set(SKELVOR_PCH_MIN_SOURCES 4)

set(SKELVOR_PCH_CORE
  <algorithm> <functional> <map> <memory> <mutex> <string> <vector>
  <QByteArray> <QDateTime> <QHash> <QList> <QObject> <QString> <QStringList> <QVariant>)
set(SKELVOR_PCH_WIDGETS
  <QApplication> <QCheckBox> <QComboBox> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter>
  <QPushButton> <QVBoxLayout> <QWidget>)
set(SKELVOR_PCH_GTEST <gtest/gtest.h>)
set(SKELVOR_PCH_GMOCK <gmock/gmock.h>)
set(SKELVOR_PCH_JSON <nlohmann/json.hpp>)

# Every library `target` reaches through its own and its dependencies' links.
function(_skelvor_reached_libraries target out)
  set(_seen "")
  set(_queue ${target})
  while(_queue)
    list(POP_FRONT _queue _current)
    if(NOT TARGET ${_current} OR _current IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_current})
    get_target_property(_aliased ${_current} ALIASED_TARGET)
    if(_aliased)
      list(APPEND _queue ${_aliased})
    endif()
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_links ${_current} ${_property})
      if(_links)
        foreach(_link ${_links})
          # Generator expressions ($<LINK_ONLY:...>) name their target last.
          string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" _link "${_link}")
          list(APPEND _queue ${_link})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(_skelvor_precompile target)
  get_target_property(_type ${target} TYPE)
  get_target_property(_imported ${target} IMPORTED)
  if(_imported OR NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_cpp "")
  foreach(_source ${_sources})
    if(_source MATCHES "\\.cpp$")
      list(APPEND _cpp ${_source})
    endif()
  endforeach()
  list(LENGTH _cpp _count)
  if(_count LESS SKELVOR_PCH_MIN_SOURCES)
    return()
  endif()
  _skelvor_reached_libraries(${target} _reached)
  if(NOT skelvor_policy IN_LIST _reached)
    return()
  endif()
  set(_headers ${SKELVOR_PCH_CORE})
  if(Qt6::Widgets IN_LIST _reached)
    list(APPEND _headers ${SKELVOR_PCH_WIDGETS})
  endif()
  if(GTest::gtest IN_LIST _reached OR GTest::GTest IN_LIST _reached)
    list(APPEND _headers ${SKELVOR_PCH_GTEST})
  endif()
  if(GTest::gmock IN_LIST _reached)
    list(APPEND _headers ${SKELVOR_PCH_GMOCK})
  endif()
  if(nlohmann_json::nlohmann_json IN_LIST _reached)
    list(APPEND _headers ${SKELVOR_PCH_JSON})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
  # Sources built for another instruction set cannot take a header
  # precompiled for the baseline one.
  foreach(_source ${_cpp})
    get_source_file_property(_options ${_source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(_options)
      set_source_files_properties(${_source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

function(skelvor_precompile_all)
  if(SKELVOR_PCH)
    skelvor_targets_below(${PROJECT_SOURCE_DIR} _targets)
    foreach(_target ${_targets})
      _skelvor_precompile(${_target})
    endforeach()
  endif()
endfunction()
