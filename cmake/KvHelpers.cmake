set(KV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KvSuiteTests.cmake)

# kv_gtest_suites(TARGET [SPLIT suite=parts...] [TIMEOUT s] [PROPERTIES p v...])
#   Registers the GoogleTest program TARGET with CTest, one test per test
#   suite (cmake/KvSuiteTests.cmake).  The cases are listed when CTest
#   starts, from the program then built, so a new build folder, a new case
#   or a renamed suite needs no second configure.  A program not built is
#   the test TARGET_NOT_BUILT.
function(kv_gtest_suites target)
  cmake_parse_arguments(A "" "TIMEOUT" "SPLIT;PROPERTIES" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  get_property(executor TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(exe "$<TARGET_FILE:${target}>")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(tests_file "${base}_tests.cmake")
  # Listed again when the program, this file or the script is newer than
  # the list.
  string(CONCAT content
    "if(EXISTS [==[${exe}]==])\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${exe}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${KV_SUITE_TESTS_SCRIPT}]==])\n"
    "    include([==[${KV_SUITE_TESTS_SCRIPT}]==])\n"
    "    kv_write_suite_tests(\n"
    "      EXECUTABLE [==[${exe}]==]\n"
    "      EXECUTOR [==[${executor}]==]\n"
    "      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      OUTPUT [==[${tests_file}]==]\n"
    "      DISCOVERY_TIMEOUT 60\n"
    "      SPLIT [==[${A_SPLIT}]==]\n"
    "      PROPERTIES [==[TIMEOUT;${A_TIMEOUT};${A_PROPERTIES}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# kv_library(NAME [QT] [DEPS lib...])
#   Builds kv_NAME as a static library from the *.cpp files of the calling
#   folder (not its subfolders) and, when tests are on, NAME_tests from the
#   folder's tests/*.cpp, linked with GoogleTest and the test support library.
#   The repository root is the include root: #include "data/chart.h".
function(kv_library name)
  cmake_parse_arguments(A "QT" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/kv_${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// no sources yet\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(kv_${name} STATIC ${srcs})
  target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kv_${name} PUBLIC ${A_DEPS} Threads::Threads)
  if(A_QT)
    target_link_libraries(kv_${name} PUBLIC Qt6::Widgets Qt6::PrintSupport)
  endif()
  if(KV_TESTS)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE kv_${name} ${A_TEST_DEPS}
        kv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
      # The environment goes through a launcher: a list given as the
      # ENVIRONMENT property loses all but its first entry on the way
      # through test discovery.  HOME and the XDG folders point below
      # /dev/null, where nothing can be made even as root: a test that
      # forgets the temporary-root fixture fails instead of touching the
      # user's own files.
      set(no_home /dev/null/no-home)
      set_property(TARGET ${name}_tests PROPERTY CROSSCOMPILING_EMULATOR
        ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp
        UBSAN_OPTIONS=print_stacktrace=1
        HOME=${no_home} XDG_CONFIG_HOME=${no_home}/.config XDG_DATA_HOME=${no_home}/.local/share
        XDG_CACHE_HOME=${no_home}/.cache XDG_RUNTIME_DIR=${no_home}/.run)
      kv_gtest_suites(${name}_tests)
    endif()
  endif()
endfunction()
