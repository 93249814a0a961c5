# Writes one generated document of the build, in script mode (cmake -P), so that each comes from
# a single source and cannot drift from it:
#   MODE=help-man    a manual page from the program's own --help (help2man), with a COMMANDS
#                    section made of each command's --help when the program has commands
#                    PROGRAM, OUTPUT, NAME (the page's one-line description), VERSION, HELP2MAN,
#                    INCLUDE (static sections: EXAMPLES, FILES, SEE ALSO; may be empty), WORK
#   MODE=markdown-man  a section-5 page from a markdown document (lowdown): its first heading
#                    becomes the page's NAME, the ## headings its sections
#                    SOURCE, OUTPUT, TITLE, SUMMARY, VERSION, LOWDOWN, WORK
#   MODE=completion  the program's completion script for SHELL (bash or zsh)
#                    PROGRAM, SHELL, OUTPUT
cmake_minimum_required(VERSION 3.25)

function(run_program output_variable)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status
    TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${errors}")
  endif()
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# The command names a help text lists under "Subcommands:".
function(commands_of help output_variable)
  set(names "")
  if(help MATCHES "\nSubcommands:\n(.*)")
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(line STREQUAL "" OR NOT line MATCHES "^ ")
        break()
      endif()
    endforeach()
  endif()
  set(${output_variable} "${names}" PARENT_SCOPE)
endfunction()

# Text as roff shows it unfilled: backslashes escaped, no line taken for a request.
function(roff_literal text output_variable)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${output_variable} "${text}" PARENT_SCOPE)
endfunction()

# One subsection a command, nested commands after their parent: `trevora method new` and so on.
function(append_command_sections program words output_variable)
  set(sections "${${output_variable}}")
  run_program(help ${program} ${words} --help)
  string(REPLACE ";" " " title "${words}")
  get_filename_component(program_name ${program} NAME)
  roff_literal("${help}" literal)
  string(APPEND sections ".SS \"${program_name} ${title}\"\n.nf\n${literal}\n.fi\n")
  commands_of("${help}" children)
  foreach(child IN LISTS children)
    append_command_sections(${program} "${words};${child}" sections)
  endforeach()
  set(${output_variable} "${sections}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "help-man")
  file(MAKE_DIRECTORY ${WORK})
  get_filename_component(program_name ${PROGRAM} NAME)
  set(include_file ${WORK}/${program_name}.h2m)
  set(include_text "")
  if(INCLUDE)
    file(READ ${INCLUDE} include_text)
  endif()
  run_program(help ${PROGRAM} --help)
  commands_of("${help}" commands)
  if(commands)
    set(sections "")
    foreach(command IN LISTS commands)
      append_command_sections(${PROGRAM} ${command} sections)
    endforeach()
    string(APPEND include_text "\n[COMMANDS]\n${sections}")
  endif()
  file(WRITE ${include_file} "${include_text}")
  run_program(ignored ${HELP2MAN} --no-info --no-discard-stderr --section=1
    "--version-string=${VERSION}" "--name=${NAME}" "--include=${include_file}" --output=${OUTPUT} ${PROGRAM})
elseif(MODE STREQUAL "markdown-man")
  file(MAKE_DIRECTORY ${WORK})
  file(READ ${SOURCE} markdown)
  # The document's title gives way to NAME; its sections become the page's sections.
  string(REGEX REPLACE "^# [^\n]*\n" "" markdown "${markdown}")
  string(REGEX REPLACE "\n## " "\n# " markdown "${markdown}")
  string(REGEX REPLACE "\n### " "\n## " markdown "${markdown}")
  get_filename_component(source_name ${SOURCE} NAME_WE)
  set(page_source ${WORK}/${source_name}.md)
  file(WRITE ${page_source} "# NAME\n\n${TITLE} - ${SUMMARY}\n\n# DESCRIPTION\n${markdown}")
  string(TOUPPER "${TITLE}" upper_title)
  run_program(ignored ${LOWDOWN} -s -Tman --out-no-smarty -m "title: ${upper_title}" -m "section: 5"
    -m "source: trevora ${VERSION}" -o ${OUTPUT} ${page_source})
elseif(MODE STREQUAL "completion")
  run_program(script ${PROGRAM} completion ${SHELL})
  file(WRITE ${OUTPUT} "${script}")
else()
  message(FATAL_ERROR "TrevoraWriteDoc.cmake: unknown MODE '${MODE}'")
endif()
