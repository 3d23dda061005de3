# Writes the main window's layout from UnitMainForm.dfm.in and the toolbar
# GIFs, run in script mode:
#
#   cmake -DTEMPLATE=<UnitMainForm.dfm.in> -DTOOLBAR=<app/toolbar> -DOUTPUT=<UnitMainForm.dfm> -P MainFormLayout.cmake
#
# Each @<button>_PICTURE@ becomes the picture record of <button>.gif in hex:
# the length byte 09 and "TGIFImage", then the file's bytes, 32 bytes a line.
set(_record_class "TGIFImage")
string(LENGTH "${_record_class}" _length)
string(HEX "${_record_class}" _class_hex)
if(_length LESS 16)
  set(_length_hex "0${_length}")
else()
  math(EXPR _length_hex "${_length}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" _length_hex "${_length_hex}")
endif()

# CMake's regular expressions have no {n} repetition: spell out a line's 64 digits.
string(REPEAT "[0-9A-F]" 64 _line_digits)

foreach(_button Image5 Image4 Image3 Image2 Image1)
  set(_gif "${TOOLBAR}/${_button}.gif")
  if(NOT EXISTS "${_gif}")
    message(FATAL_ERROR "Toolbar picture ${_gif} is missing")
  endif()
  file(READ "${_gif}" _data HEX)
  string(TOUPPER "${_length_hex}${_class_hex}${_data}" _hex)
  string(REGEX REPLACE "(${_line_digits})" "\\1\n        " _hex "${_hex}")
  string(STRIP "${_hex}" _hex)
  set(${_button}_PICTURE "${_hex}")
endforeach()

file(READ "${TEMPLATE}" _layout)
string(CONFIGURE "${_layout}" _layout @ONLY)
file(WRITE "${OUTPUT}.tmp" "${_layout}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
