# Layer check: the libraries link in one direction,
#   platform -> settings -> data -> quotes -> studies -> broker -> systems
#   -> appstate
# below the windows, and on top of all of those the window side (Qt)
#   qtplatform -> res -> studypages -> chart -> winbase
#   -> chartwin | windows -> shell.
# chartwin and windows sit side by side: neither check names the other.
# shell is the composition root; nothing but the program and the tests
# links it.
# Each check program takes every object of one library (whole archive) and
# only the libraries named below it, so a call into a higher layer (or into
# the side neighbour) is an undefined reference and the build fails.  The
# programs also run as tests: a check that did not link has nothing to run.
if(NOT KV_TESTS)
  return()
endif()

set(kv_layer_main ${CMAKE_BINARY_DIR}/layer_check_main.cpp)
if(NOT EXISTS ${kv_layer_main})
  file(WRITE ${kv_layer_main} "// Empty: the check is that the program links.\nint main() { return 0; }\n")
endif()

# kv_layer_check(LIB below...): LIB whole, then the libraries below it.
function(kv_layer_check lib)
  set(exe layer_check_${lib})
  add_executable(${exe} ${kv_layer_main})
  add_dependencies(${exe} kv_${lib})
  target_link_libraries(${exe} PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:kv_${lib}> -Wl,--no-whole-archive
    ${ARGN} Threads::Threads)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers)
  add_test(NAME Layers.${lib}LinksWithLowerLayersOnly COMMAND ${exe})
  set_tests_properties(Layers.${lib}LinksWithLowerLayersOnly PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
endfunction()

kv_layer_check(settings kv_platform)
kv_layer_check(data kv_settings kv_platform CURL::libcurl)
kv_layer_check(quotes kv_data kv_settings kv_platform)
kv_layer_check(studies kv_quotes kv_data kv_settings kv_platform)
kv_layer_check(broker kv_studies kv_quotes kv_data kv_settings kv_platform ${KV_BROKER_SYSTEM_LIBS})
kv_layer_check(systems kv_broker kv_studies kv_quotes kv_data kv_settings kv_platform ${KV_BROKER_SYSTEM_LIBS})
kv_layer_check(appstate kv_systems kv_broker kv_studies kv_quotes kv_data kv_settings kv_platform ${KV_BROKER_SYSTEM_LIBS})

# The same order for the includes (cmake/LayerIncludes.cmake).
add_test(NAME Layers.IncludesFollowTheLayerOrder
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
    -P ${PROJECT_SOURCE_DIR}/cmake/LayerIncludes.cmake)

if(NOT KV_WITH_QT)
  return()
endif()
# The window side: each Qt library with the Qt libraries below it, then the
# whole stack without Qt.
set(kv_layer_lower kv_appstate kv_systems kv_broker kv_studies kv_quotes kv_data kv_settings
  kv_platform CURL::libcurl ${KV_BROKER_SYSTEM_LIBS} Qt6::Widgets Qt6::PrintSupport Qt6::Network)
kv_layer_check(qtplatform ${kv_layer_lower})
kv_layer_check(res kv_qtplatform ${kv_layer_lower})
kv_layer_check(studypages kv_res kv_qtplatform ${kv_layer_lower})
kv_layer_check(chart kv_studypages kv_res kv_qtplatform ${kv_layer_lower})
kv_layer_check(winbase kv_chart kv_studypages kv_res kv_qtplatform ${kv_layer_lower})
kv_layer_check(chartwin kv_winbase kv_chart kv_studypages kv_res kv_qtplatform ${kv_layer_lower})
kv_layer_check(windows kv_winbase kv_chart kv_studypages kv_res kv_qtplatform ${kv_layer_lower})
kv_layer_check(shell kv_windows kv_chartwin kv_winbase kv_chart kv_studypages kv_res kv_qtplatform
  ${kv_layer_lower})
