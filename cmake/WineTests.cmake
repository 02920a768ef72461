# Test programs and the Wine bench they run on.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
    # The toolchain's own headers warn in ways that are not ours to fix.
    target_compile_options(${t} PRIVATE -w)
endforeach()

# One persistent wineserver for the whole CTest run, ended with the run, in a prefix of the
# build's own width.
add_test(NAME wine.bench.start COMMAND ${WINE_BENCH} start ${WINE_PREFIX_DIR} ${WINE_ARCH})
set_tests_properties(wine.bench.start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine.bench.stop COMMAND ${WINE_BENCH} stop ${WINE_PREFIX_DIR})
set_tests_properties(wine.bench.stop PROPERTIES FIXTURES_CLEANUP wine)

# add_wine_test_program(NAME SOURCES src... [LIBS lib...]): one GoogleTest program, built but not
# entered in CTest (the 32-bit tree builds programs that the 64-bit tree's tests run).
function(add_wine_test_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A broken expectation of the module's code fails the running test (tests/support).
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} dvtest_expectations gtest_main)
endfunction()

# set_wine_test_properties(NAME [TIMEOUT seconds] [LABELS label...]): a CTest entry that runs
# under Wine, in this tree's prefix with its wineserver. The label "stress" keeps a long campaign
# out of 'make test'; 'make stress' runs it.
function(set_wine_test_properties name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED wine
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "DVTEST_DATA=${CMAKE_BINARY_DIR}/testdata")
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# add_wine_test(NAME SOURCES src... [LIBS lib...] [TIMEOUT seconds] [LABELS label...])
# Builds one GoogleTest program and runs its whole suite as one CTest entry under Wine.
function(add_wine_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_wine_test_program(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_wine_test_properties(${name} TIMEOUT "${ARG_TIMEOUT}" LABELS ${ARG_LABELS})
endfunction()

# add_wine_tests_in_folder(): every *_test.cpp of the calling folder becomes one test program,
# named <folder>_<file>, linked with the module's libraries and the test support library.
function(add_wine_tests_in_folder)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    foreach(source ${test_sources})
        get_filename_component(stem ${source} NAME_WE)
        add_wine_test(${folder}_${stem} SOURCES ${source} LIBS dvtest_support)
    endforeach()
endfunction()
