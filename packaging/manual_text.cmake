# Renders the manual page as plain text with CR LF line ends, for readers
# without a man command: cmake -DSOURCE=kovlat-windows.1 -DTARGET=KOVLAT.TXT
# -P this (-DGROFF= names the groff to run, groff on PATH by default).
if(NOT GROFF)
  set(GROFF groff)
endif()
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${SOURCE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not render ${SOURCE}: ${status}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TARGET} "${text}")
