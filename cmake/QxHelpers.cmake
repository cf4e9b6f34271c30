# Small helpers shared by every directory's CMakeLists.txt.

# qx_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; its cases are registered with CTest one by one.
function(qx_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qx_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only with QX_FUZZ=ON under clang. scripts/test.sh runs every
# fuzz_* executable for a bounded time, seeded from <dir>/corpus/<name> when present.
function(qx_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QX_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY QX_FUZZERS "${name}|${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
endfunction()

# qx_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
function(qx_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QX_BENCH)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qx_add_db_gtest(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable whose cases run on every database backend. Cases whose full name
# holds "PostgreSQL" need the private PostgreSQL server (CTest fixture qx_pg, label pg) and
# find it through QX_TEST_PG_CONNINFO_FILE; the others are unit tests. Link dbkit_testing and
# name the instances with dbkit::testing::backend_name.
function(qx_add_db_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    TEST_FILTER "-*PostgreSQL*"
    PROPERTIES LABELS unit
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    TEST_FILTER "*PostgreSQL*"
    PROPERTIES LABELS pg FIXTURES_REQUIRED qx_pg
               ENVIRONMENT "QX_TEST_PG_CONNINFO_FILE=${CMAKE_BINARY_DIR}/pg-test/conninfo"
    DISCOVERY_TIMEOUT 60)
endfunction()
