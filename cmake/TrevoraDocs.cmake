# What a person finds under share/ after `cmake --install`: the manual pages, written from the
# programs' own --help (help2man) and from the file-format documents (lowdown), the bash and zsh
# completion scripts, written by the program from its own commands, and share/doc/trevora with
# the user guide and every page it links to, the file formats, the recovery of a host, the SiLA
# server and the Python package (each when built), the example methods and sample lists. Included by
# TrevoraInstall.cmake once the programs exist.

find_program(TREVORA_HELP2MAN help2man REQUIRED)
find_program(TREVORA_LOWDOWN lowdown REQUIRED)

set(TREVORA_DOC_OUTPUT ${PROJECT_BINARY_DIR}/share)
set(TREVORA_DOC_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TrevoraWriteDoc.cmake)
set(TREVORA_DOC_FILES "")

# A manual page of a program, from its --help, with the static sections of docs/man/NAME.h2m.
function(trevora_help_man_page target page summary)
  set(output ${TREVORA_DOC_OUTPUT}/man/man1/${page}.1)
  set(include ${PROJECT_SOURCE_DIR}/docs/man/${page}.h2m)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=help-man -DPROGRAM=$<TARGET_FILE:${target}> -DOUTPUT=${output}
      "-DNAME=${summary}" -DVERSION=${PROJECT_VERSION} -DHELP2MAN=${TREVORA_HELP2MAN} -DINCLUDE=${include}
      -DWORK=${PROJECT_BINARY_DIR}/doc-work -P ${TREVORA_DOC_SCRIPT}
    DEPENDS ${target} ${include} ${TREVORA_DOC_SCRIPT}
    COMMENT "Writing the manual page ${page}(1) from ${page} --help"
    VERBATIM)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  set(TREVORA_DOC_FILES ${TREVORA_DOC_FILES} ${output} PARENT_SCOPE)
endfunction()

# A section-5 manual page from one of the documents of docs/.
function(trevora_markdown_man_page source page summary)
  set(output ${TREVORA_DOC_OUTPUT}/man/man5/${page}.5)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=markdown-man -DSOURCE=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${output}
      -DTITLE=${page} "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION} -DLOWDOWN=${TREVORA_LOWDOWN}
      -DWORK=${PROJECT_BINARY_DIR}/doc-work -P ${TREVORA_DOC_SCRIPT}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${TREVORA_DOC_SCRIPT}
    COMMENT "Writing the manual page ${page}(5) from ${source}"
    VERBATIM)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT Runtime)
  set(TREVORA_DOC_FILES ${TREVORA_DOC_FILES} ${output} PARENT_SCOPE)
endfunction()

# A completion script, as `trevora completion SHELL` prints it.
function(trevora_completion shell output_name destination)
  set(output ${TREVORA_DOC_OUTPUT}/${shell}/${output_name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=completion -DPROGRAM=$<TARGET_FILE:trevora_cli> -DSHELL=${shell}
      -DOUTPUT=${output} -P ${TREVORA_DOC_SCRIPT}
    DEPENDS trevora_cli ${TREVORA_DOC_SCRIPT}
    COMMENT "Writing the ${shell} completion of trevora"
    VERBATIM)
  install(FILES ${output} DESTINATION ${destination} COMPONENT Runtime)
  set(TREVORA_DOC_FILES ${TREVORA_DOC_FILES} ${output} PARENT_SCOPE)
endfunction()

if(TARGET trevora_cli)
  trevora_help_man_page(trevora_cli trevora "drive a Talvane TX-500 autosampler from the shell")
  trevora_completion(bash trevora ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  trevora_completion(zsh _trevora ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endif()
if(TARGET trevora-sim)
  trevora_help_man_page(trevora-sim trevora-sim "the simulated Talvane TX-500 autosampler on a pseudo-terminal or a loopback TCP port")
endif()
if(TARGET trevora_sila)
  trevora_help_man_page(trevora_sila trevora-sila "the SiLA 2 server for a Talvane TX-500 autosampler")
endif()
trevora_markdown_man_page(docs/method-file-format.md trevora-method "the TX-500 method file")
trevora_markdown_man_page(docs/registry-file.md trevora-registry "the registry file of the sampler's port settings")
add_custom_target(trevora_docs ALL DEPENDS ${TREVORA_DOC_FILES})

# The README is the source tree's front page, whose links name the repository's docs/ folder.
# Installed, it lies beside the pages themselves: a link to an installed page names it there, and
# one to a page that is not installed (the developer's pages, a part not built) becomes its text
# and the page's place in the source tree.
set(TREVORA_INSTALLED_PAGES user-guide method-file-format registry-file simulator solvent-monitor performance
  recovery)
if(TARGET trevora_sila)
  list(APPEND TREVORA_INSTALLED_PAGES sila)
endif()
if(TARGET trevora_python)
  list(APPEND TREVORA_INSTALLED_PAGES python)
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md TREVORA_README)
foreach(page IN LISTS TREVORA_INSTALLED_PAGES)
  string(REPLACE "](docs/${page}.md)" "](${page}.md)" TREVORA_README "${TREVORA_README}")
endforeach()
string(REGEX REPLACE "\\[([^]]*)\\]\\(docs/([^)]*)\\)" "\\1 (docs/\\2 in the source tree)" TREVORA_README
  "${TREVORA_README}")
file(WRITE ${TREVORA_DOC_OUTPUT}/doc/README.md "${TREVORA_README}")

install(FILES
  ${TREVORA_DOC_OUTPUT}/doc/README.md
  ${PROJECT_SOURCE_DIR}/docs/user-guide.md
  ${PROJECT_SOURCE_DIR}/docs/method-file-format.md
  ${PROJECT_SOURCE_DIR}/docs/registry-file.md
  ${PROJECT_SOURCE_DIR}/docs/simulator.md
  ${PROJECT_SOURCE_DIR}/docs/solvent-monitor.md
  ${PROJECT_SOURCE_DIR}/docs/performance.md
  ${PROJECT_SOURCE_DIR}/docs/trevora-json.schema.json
  ${PROJECT_SOURCE_DIR}/docs/recovery.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
if(TARGET trevora_sila)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/sila.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
endif()
if(TARGET trevora_python)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/python.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Python)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/methods ${PROJECT_SOURCE_DIR}/examples/sequences
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Runtime)
