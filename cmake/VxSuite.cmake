# The whole suite as a user gets it: the target `suite` stages every deliverable into the stage tree
# (${VX_STAGE_DIR}), and `cmake --install` copies that tree to a prefix with the menu entries. The run
# command (scripts/run.sh) and the journeys build `suite`, so what a user starts is what the tests start.
#
# Stage and installed tree alike:
#   bin/        the programs, the setup step (veltrix-setup) and its tools, devicesim
#   lib/        the shared libraries and the display plug-ins
#   plugins/    the interface drivers
#   lang/enu/   every language module, the classic sensor database and the datasheets' language file
#   datasheets/ the sensor datasheets and their icon module, the datalogger's upgrade images
#   help/       the help pages
#   fonts/      the symbol font
#   share/mime/ the suite's file types (shared MIME info), which the programs' file choosers name
# Every program and plug-in finds its libraries through a run path relative to itself ($ORIGIN), in the
# stage tree and where it is installed.

set(VX_SUITE_PROGRAMS veltrix wayvin-ostro ostro-unit quickdeck qdtemperature qdheartrate qdmotion plindowatch
                      probeview devicesim)
set(VX_SUITE_TOOLS zsettings zplugins zregsvr)
set(VX_SUITE_DISPLAYS Plotcast Histogram Scope FFT Digits Table Meter Tonesmith Tonelens)
set(VX_SUITE_DRIVERS ArdixInterface DorvixInterface BrovixInterface CorvixInterface)
# Staged by custom steps: the setup step, the datasheets with their icons and language file, the classic sensor
# database, the font, the datalogger's upgrade images, the file types.
set(VX_SUITE_FILES veltrix_setup_tool datasheets classic_sensor_database veltrix_symbol_font ostro_upgrade_images
                   veltrix_file_types)

function(vx_define_suite)
  if(NOT VX_GUI)
    return()
  endif()
  _vx_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(languages "")
  set(shared "")
  set(langs ${VX_STAGE_DIR}/lang)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(kind ${t} VX_KIND)
    if(kind MATCHES "^(test|fuzz|bench|check)$")
      continue()
    endif()
    if(type STREQUAL "MODULE_LIBRARY")
      # Every language module the stage tree's language folders receive.
      get_target_property(dir ${t} LIBRARY_OUTPUT_DIRECTORY)
      cmake_path(IS_PREFIX langs "${dir}" NORMALIZE staged)
      if(staged)
        cmake_path(RELATIVE_PATH dir BASE_DIRECTORY "${langs}" OUTPUT_VARIABLE lang)
        list(APPEND languages ${t})
        set_property(TARGET ${t} PROPERTY VX_LANG ${lang})
      endif()
    elseif(type STREQUAL "SHARED_LIBRARY")
      list(APPEND shared ${t})
    endif()
  endforeach()

  set(deliverables ${VX_SUITE_PROGRAMS} ${VX_SUITE_TOOLS} ${VX_SUITE_DISPLAYS} ${VX_SUITE_DRIVERS} ${VX_SUITE_FILES}
                   ${languages} ${shared})
  foreach(t ${deliverables})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "The suite's deliverable ${t} is not a target")
    endif()
  endforeach()
  add_custom_target(suite)
  add_dependencies(suite ${deliverables})

  # ---- Installation: the stage tree's layout under the prefix.
  install(TARGETS ${VX_SUITE_PROGRAMS} ${VX_SUITE_TOOLS} RUNTIME DESTINATION bin)
  install(PROGRAMS ${VX_STAGE_DIR}/bin/veltrix-setup DESTINATION bin)
  install(TARGETS ${shared} LIBRARY DESTINATION lib)
  install(TARGETS ${VX_SUITE_DISPLAYS} LIBRARY DESTINATION lib)
  install(TARGETS ${VX_SUITE_DRIVERS} LIBRARY DESTINATION plugins)
  foreach(t ${languages})
    get_target_property(lang ${t} VX_LANG)
    install(TARGETS ${t} LIBRARY DESTINATION lang/${lang})
  endforeach()
  install(FILES ${VX_STAGE_DIR}/lang/enu/QXSensors_enu.qkr ${VX_STAGE_DIR}/lang/enu/datasheet.lang DESTINATION lang/enu)
  install(DIRECTORY ${VX_STAGE_DIR}/datasheets ${VX_STAGE_DIR}/help ${VX_STAGE_DIR}/fonts DESTINATION .
          USE_SOURCE_PERMISSIONS)
  install(FILES ${VX_STAGE_DIR}/share/mime/packages/veltrix-files.xml DESTINATION share/mime/packages)

  # The menu entries name the installed programs and their icons by their full paths, known only when the
  # prefix is. Each icon is the program's own (its window's icon), written as a PNG at installation.
  find_program(VX_ICON_PYTHON NAMES python3 REQUIRED)
  set(icon_of_veltrix icon128)
  set(icon_of_plindowatch plindowatch128)
  set(icon_of_probeview probeview128)
  set(icon_of_wayvin-ostro ostro128)
  foreach(program quickdeck qdheartrate qdmotion qdtemperature)
    set(icon_of_${program} quickdeck128)
  endforeach()
  file(GLOB desktop_entries CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/desktop/*.desktop.in)
  foreach(entry ${desktop_entries})
    get_filename_component(name ${entry} NAME)
    string(REGEX REPLACE "\\.in$" "" name "${name}")
    string(REGEX REPLACE "\\.desktop$" "" program "${name}")
    if(NOT DEFINED icon_of_${program})
      message(FATAL_ERROR "${entry}: no icon is named for ${program}")
    endif()
    set(ico ${CMAKE_SOURCE_DIR}/resources/enu/images/${icon_of_${program}}.ico)
    install(CODE "set(VX_BIN \"\${CMAKE_INSTALL_PREFIX}/bin\")
      set(VX_ICON \"\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/32x32/apps/${program}.png\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/32x32/apps\")
      execute_process(COMMAND \"${VX_ICON_PYTHON}\" \"${CMAKE_SOURCE_DIR}/resources/desktop/icon_png.py\" \"${ico}\"
                              \"\$ENV{DESTDIR}\${VX_ICON}\" RESULT_VARIABLE icon_result)
      if(NOT icon_result EQUAL 0)
        message(FATAL_ERROR \"the icon of ${program} could not be written\")
      endif()
      message(STATUS \"Installing: \$ENV{DESTDIR}\${VX_ICON}\")
      configure_file(\"${entry}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${name}\" @ONLY)
      message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${name}\")")
  endforeach()
  # The file types and the menu entries' file associations are registered as a package's installation does
  # (its caches made beside them); a packager's staged installation (DESTDIR) leaves that to the package.
  find_program(VX_UPDATE_MIME update-mime-database)
  find_program(VX_UPDATE_DESKTOP update-desktop-database)
  install(CODE "if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      foreach(step \"${VX_UPDATE_MIME};share/mime\" \"${VX_UPDATE_DESKTOP};share/applications\")
        list(GET step 0 tool)
        list(GET step 1 folder)
        if(tool)
          # Its note that a prefix outside the desktop's data folders is not searched is left out: the
          # programs find their own file types beside them.
          execute_process(COMMAND \"\${tool}\" \"\${CMAKE_INSTALL_PREFIX}/\${folder}\" RESULT_VARIABLE registered
                          OUTPUT_VARIABLE said ERROR_VARIABLE said)
          if(NOT registered EQUAL 0)
            message(WARNING \"\${tool} could not register \${CMAKE_INSTALL_PREFIX}/\${folder}: \${said}\")
          endif()
        endif()
      endforeach()
    endif()")

  # ---- Checks of what a user starts: each run command's program headless with its first window
  # (scripts/run_check.sh), and the installation into a temporary prefix (scripts/install_check.sh).
  add_test(NAME run_command_programs COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run_check.sh ${VX_STAGE_DIR})
  add_test(NAME install_tree COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/install_check.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 900)
  # Each of its waits lasts as long as the programs work (a loaded machine only stretches it): only a hang
  # reaches this bound.
  set_tests_properties(run_command_programs PROPERTIES TIMEOUT 3600)
endfunction()
