# The key of scrambled sprite sheets ("VROM"): one setting for the game, gamecore-tool and the
# fuzz targets, which must agree.
set(GAMECORE_SHEET_KEY "gxSheetKey-2026!" CACHE STRING "Key of scrambled sprite sheets (16 printable ASCII characters)")
string(LENGTH "${GAMECORE_SHEET_KEY}" gamecore_sheet_key_length)
if(NOT gamecore_sheet_key_length EQUAL 16 OR NOT GAMECORE_SHEET_KEY MATCHES "^[ -~]+$" OR
   GAMECORE_SHEET_KEY MATCHES "[\"\\#]")
  message(FATAL_ERROR "GAMECORE_SHEET_KEY must be 16 printable ASCII characters other than \", \\ and #")
endif()
