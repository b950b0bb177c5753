# Sound in/out: sources, ALSA and the tests (kept apart from the serial-port lines above).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VX_ALSA REQUIRED IMPORTED_TARGET alsa)
target_sources(platform_devices PRIVATE src/sound.cpp src/sound_sim.cpp src/sound_alsa.cpp)
target_link_libraries(platform_devices PUBLIC platform_core PRIVATE PkgConfig::VX_ALSA)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/sound_test.cpp AND TARGET platform_devices_tests)
  target_sources(platform_devices_tests PRIVATE tests/sound_test.cpp)
endif()
