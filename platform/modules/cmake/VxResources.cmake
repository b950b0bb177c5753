# Resource scripts -> resource blocks (zrc) -> modules.
#
# vx_resource_module(<target> SCRIPT <file> [OUTPUT_NAME <name>] [LANG <lang>] [DESTINATION <dir>])
#   A resource-only module <name>.so (no "lib" prefix; <name> defaults to <target>). It goes to
#   DESTINATION, by default the stage tree's language folder ${VX_STAGE_DIR}/lang/<lang> (lang: enu).
# vx_embed_resources(<target> SCRIPT <file>)
#   Carries the resources inside an existing program, plug-in or shared library; the program's own
#   module (platform::modules::ProgramModule()) or the plug-in's module then finds them.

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

function(vx_resource_module target)
  cmake_parse_arguments(R "" "SCRIPT;OUTPUT_NAME;LANG;DESTINATION" "" ${ARGN})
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
endfunction()

function(vx_embed_resources target)
  cmake_parse_arguments(R "" "SCRIPT" "" ${ARGN})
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
endfunction()
