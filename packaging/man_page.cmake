# Writes a manual page (section 1, gzip-compressed) from a program's own --help and
# --version output, so the page says exactly what the program says.
# Run: cmake -DPROGRAM=<exe> -DNAME=<name> -DSUMMARY=<one line> -DOUTPUT=<file.1.gz>
#            -DSEE_ALSO=<name,...> -P packaging/man_page.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var PROGRAM NAME SUMMARY OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE help_status
                ERROR_VARIABLE help_err)
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version_line
                RESULT_VARIABLE version_status ERROR_VARIABLE version_err)
if(NOT help_status EQUAL 0 OR NOT version_status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help / --version failed: ${help_err}${version_err}")
endif()
string(STRIP "${version_line}" version_line)
string(REGEX REPLACE "^.* " "" version "${version_line}")

# roff: a backslash is written \e, and a line starting with a point or an apostrophe
# would be a request, so it gets a zero-width \& first. Hyphens in options are \-.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help's first lines up to the first blank line are the synopsis; the rest is the
# description, kept as the program lays it out.
string(FIND "${help}" "\n\n" split)
if(split LESS 0)
  set(synopsis "${help}")
  set(body "")
else()
  string(SUBSTRING "${help}" 0 ${split} synopsis)
  math(EXPR after "${split} + 2")
  string(SUBSTRING "${help}" ${after} -1 body)
endif()
string(REGEX REPLACE "^usage: " "" synopsis "${synopsis}")
string(REGEX REPLACE "\n +" "\n" synopsis "${synopsis}")
roff_text("${synopsis}" synopsis)
string(REGEX REPLACE "\n+$" "" body "${body}")
roff_text("${body}" body)
roff_text("${SUMMARY}" summary)
string(TOUPPER "${NAME}" upper)
string(REPLACE "-" "\\-" name_roff "${NAME}")

set(page ".TH ${upper} 1 \"\" \"Orbweave ${version}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${name_roff} \\- ${summary}\n")
string(APPEND page ".SH SYNOPSIS\n.nf\n${synopsis}\n.fi\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${body}\n.fi\n")
if(DEFINED SEE_ALSO AND NOT SEE_ALSO STREQUAL "")
  string(REPLACE "," ";" see "${SEE_ALSO}")
  set(refs "")
  foreach(s IN LISTS see)
    string(REPLACE "-" "\\-" s "${s}")
    list(APPEND refs ".BR ${s} (1)")
  endforeach()
  list(JOIN refs ",\n" refs)
  string(APPEND page ".SH SEE ALSO\n${refs}\n")
endif()

get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# gzip -9n: no name or time stamp inside, so the same help gives the same file.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE gz)
if(NOT gz EQUAL 0)
  message(FATAL_ERROR "gzip ${plain} failed")
endif()
