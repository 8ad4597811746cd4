# cmake -DOUTPUT=<file> -DSOURCES="<title>|<text file>^..." -P MakeLicenseRtf.cmake
# Writes the licence shown by the about box: each text file under its title,
# as an RTF document (plain paragraphs, the RTF specials escaped).
set(_rtf "{\\rtf1\\ansi\\ansicpg65001\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs20\n")
string(REPLACE "^" ";" _entries "${SOURCES}")
foreach(_entry ${_entries})
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _title)
  list(GET _parts 1 _file)
  file(READ "${_file}" _text)
  string(REPLACE "\\" "\\\\" _text "${_text}")
  string(REPLACE "{" "\\{" _text "${_text}")
  string(REPLACE "}" "\\}" _text "${_text}")
  string(REPLACE "\n" "\\par\n" _text "${_text}")
  string(APPEND _rtf "{\\b\\fs24 ${_title}}\\par\\par\n${_text}\\par\\par\n")
endforeach()
string(APPEND _rtf "}\n")
file(WRITE "${OUTPUT}" "${_rtf}")
