# Test and benchmark helpers. Every test is a Windows executable run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR); scripts/test.sh starts the Wine server and
# an X display once for the whole run.

set(PARVEX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(BUILD_TESTING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PARVEX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# parvex_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
# One CTest entry per test program; the program runs in its build folder.
function(parvex_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# parvex_add_benchmark(NAME <name> SOURCES <files...> LIBS <targets...>)
# Built with everything else, run by hand: it prints figures, it passes nothing.
function(parvex_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
endfunction()

# parvex_drives_parvex_exe(<target>)
# A test or benchmark that starts the real Parvex.exe with simulated devices
# through tests/e2e's harness: where to find the programs, and that they are
# built first.
function(parvex_drives_parvex_exe target)
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/e2e ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/res)
  target_compile_definitions(${target} PRIVATE
    PARVEX_EXE="$<TARGET_FILE:Parvex>"
    PARVEX_SIM_DLL="$<TARGET_FILE:ParvexSimAsio>"
    PARVEX_SIMREG_EXE="$<TARGET_FILE:simreg>")
  add_dependencies(${target} Parvex ParvexSimAsio simreg)
endfunction()
