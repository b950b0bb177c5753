# Resource scripts -> resource blocks (zrc) -> modules.
#
# vx_resource_module(<target> SCRIPT <file> [OUTPUT_NAME <name>] [LANG <lang>] [DESTINATION <dir>]
#                    [TEXTS_HEADER <name.h> TEXTS_NAMESPACE <ns>])
#   A resource-only module <name>.so (no "lib" prefix; <name> defaults to <target>). It goes to
#   DESTINATION, by default the stage tree's language folder ${VX_STAGE_DIR}/lang/<lang> (lang: enu).
# vx_embed_resources(<target> SCRIPT <file> [TEXTS_HEADER <name.h> TEXTS_NAMESPACE <ns>])
#   Carries the resources inside an existing program, plug-in or shared library; the program's own
#   module (platform::modules::ProgramModule()) or the plug-in's module then finds them.
# TEXTS_HEADER: zrc also writes <name.h> with the script's named text ids in namespace <ns>; the
#   INTERFACE target <target>_texts carries its folder, so code links it and includes "<name.h>".

set(VX_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

function(_vx_zrc_generate script out_cpp)
  get_filename_component(script ${script} ABSOLUTE)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND zrc --cpp ${out_cpp} --depfile ${out_cpp}.d ${script}
    DEPENDS zrc ${script}
    DEPFILE ${out_cpp}.d
    COMMENT "Compiling resources ${script}"
    VERBATIM)
endfunction()

# The header of named text ids, in a folder of its own, behind the INTERFACE target <target>_texts.
function(_vx_zrc_texts_header target script header ns)
  if(NOT header OR NOT ns)
    if(header OR ns)
      message(FATAL_ERROR "${target}: TEXTS_HEADER and TEXTS_NAMESPACE go together")
    endif()
    return()
  endif()
  get_filename_component(script ${script} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_texts)
  set(out ${dir}/${header})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND zrc --texts-header ${out} --texts-namespace ${ns} --depfile ${out}.d ${script}
    DEPENDS zrc ${script}
    DEPFILE ${out}.d
    COMMENT "Naming the texts of ${script}"
    VERBATIM)
  add_custom_target(${target}_texts_header DEPENDS ${out})
  add_library(${target}_texts INTERFACE)
  target_include_directories(${target}_texts INTERFACE ${dir})
  # Users compile only after the header exists.
  add_dependencies(${target}_texts ${target}_texts_header)
endfunction()

function(vx_resource_module target)
  cmake_parse_arguments(R "" "SCRIPT;OUTPUT_NAME;LANG;DESTINATION;TEXTS_HEADER;TEXTS_NAMESPACE" "" ${ARGN})
  if(NOT R_SCRIPT)
    message(FATAL_ERROR "vx_resource_module(${target}): SCRIPT is required")
  endif()
  if(NOT R_OUTPUT_NAME)
    set(R_OUTPUT_NAME ${target})
  endif()
  if(NOT R_LANG)
    set(R_LANG enu)
  endif()
  if(NOT R_DESTINATION)
    set(R_DESTINATION ${VX_STAGE_DIR}/lang/${R_LANG})
  endif()
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  _vx_zrc_generate(${R_SCRIPT} ${out_cpp})
  add_library(${target} MODULE ${out_cpp})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${R_OUTPUT_NAME} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${R_DESTINATION})
  _vx_zrc_texts_header(${target} ${R_SCRIPT} "${R_TEXTS_HEADER}" "${R_TEXTS_NAMESPACE}")
endfunction()

function(vx_embed_resources target)
  cmake_parse_arguments(R "" "SCRIPT;TEXTS_HEADER;TEXTS_NAMESPACE" "" ${ARGN})
  if(NOT R_SCRIPT)
    message(FATAL_ERROR "vx_embed_resources(${target}): SCRIPT is required")
  endif()
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  _vx_zrc_generate(${R_SCRIPT} ${out_cpp})
  target_sources(${target} PRIVATE ${out_cpp})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # The loader finds a program's block through its dynamic symbol table.
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=VxResourceBlock")
  endif()
  _vx_zrc_texts_header(${target} ${R_SCRIPT} "${R_TEXTS_HEADER}" "${R_TEXTS_NAMESPACE}")
endfunction()
