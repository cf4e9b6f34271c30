# Small helpers shared by every directory's CMakeLists.txt.

# Where qx_add_catalog puts the built message catalogues.
set(QX_NLS_DIR ${CMAKE_BINARY_DIR}/nls)

# Where the target qx_home stages the tools' installed tree (data/CMakeLists.txt): a test sets
# QX_HOME to it.
set(QX_STAGED_HOME ${CMAKE_BINARY_DIR}/qx_home)

# Where the GUI tests keep their screenshots unless QX_GUI_SHOTS_DIR names another directory at
# run time (compile definition QX_GUI_SHOTS_DEFAULT of their helpers); each group of tests
# writes into a sub-directory of its own (app/, kits/, a tool's name).
set(QX_GUI_SHOTS_DEFAULT ${CMAKE_BINARY_DIR}/gui-screenshots)

# A test that starts a private Xvfb takes one slot of the X server pool (ctest resource type
# xvfb) and a time-out for a machine whose every core is busy: GUI tests share the processor
# with everything else and miss their deadlines when many run at once. A slot is taken before
# the test starts, so the wait for one is not part of its time-out.
set(QX_XVFB_TEST_PROPERTIES RESOURCE_GROUPS xvfb:1 TIMEOUT 300)

# The pool: every ctest run on this build tree reads xvfb-pool.cmake, which writes the resource
# spec file with max(2, cores / 4) slots, or $QX_XVFB_SLOTS, and names it to ctest; ctest's
# own --resource-spec-file comes first.
file(WRITE ${CMAKE_BINARY_DIR}/xvfb-pool.cmake [=[
if(NOT "$ENV{QX_XVFB_SLOTS}" MATCHES "^[1-9][0-9]*$")
  cmake_host_system_information(RESULT qx_cores QUERY NUMBER_OF_LOGICAL_CORES)
  math(EXPR qx_xvfb_slots "${qx_cores} / 4")
  if(qx_xvfb_slots LESS 2)
    set(qx_xvfb_slots 2)
  endif()
else()
  set(qx_xvfb_slots $ENV{QX_XVFB_SLOTS})
endif()
set(qx_spec "${CMAKE_CURRENT_LIST_DIR}/xvfb-pool.json")
string(RANDOM LENGTH 8 qx_tmp)
# Renamed into place: two ctest runs on one tree must not read each other's half-written file.
file(WRITE "${qx_spec}.${qx_tmp}" "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"xvfb\": [{\"id\": \"displays\", \"slots\": ${qx_xvfb_slots}}]}]}\n")
file(RENAME "${qx_spec}.${qx_tmp}" "${qx_spec}")
set(CTEST_RESOURCE_SPEC_FILE "${qx_spec}")
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/xvfb-pool.cmake)

# qx_add_catalog(<target> <name>.msg)
# Builds <name>.cat from the gencat source <name>.msg (relative to the current source directory)
# into ${QX_NLS_DIR} before <target> is built. Several targets may name the same catalogue.
function(qx_add_catalog target source)
  get_filename_component(src ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(base ${src} NAME_WE)
  set(out ${QX_NLS_DIR}/${base}.cat)
  string(MAKE_C_IDENTIFIER "qx_catalog_${base}" cat_target)
  if(NOT TARGET ${cat_target})
    find_program(QX_GENCAT gencat REQUIRED)
    # --new: gencat would otherwise merge into an old catalogue and keep deleted messages.
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QX_NLS_DIR}
      COMMAND ${QX_GENCAT} --new -o ${out} ${src}
      DEPENDS ${src}
      COMMENT "Building message catalogue ${base}.cat"
      VERBATIM)
    add_custom_target(${cat_target} DEPENDS ${out})
    set_property(GLOBAL PROPERTY QX_CATALOG_SOURCE_${cat_target} ${src})
  else()
    get_property(known GLOBAL PROPERTY QX_CATALOG_SOURCE_${cat_target})
    if(NOT known STREQUAL src)
      message(FATAL_ERROR "catalogue ${base}.cat is built from ${known}; ${src} names it too")
    endif()
  endif()
  add_dependencies(${target} ${cat_target})
endfunction()

# qx_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [XVFB])
# One GoogleTest executable; its cases are registered with CTest one by one (a case that calls
# GTEST_SKIP() is reported as skipped: gtest_discover_tests gives every case a
# SKIP_REGULAR_EXPRESSION). Catalogue sources in <dir>/tests/nls/*.msg are built for it
# (qx_add_catalog), and the tests run with QX_NLS_DIR naming the directory of the built
# catalogues. XVFB, or the label gui, marks tests that start a private Xvfb
# (QX_XVFB_TEST_PROPERTIES).
function(qx_add_gtest name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  file(GLOB test_catalogs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/nls/*.msg)
  foreach(msg ${test_catalogs})
    qx_add_catalog(${name} ${msg})
  endforeach()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("unit" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY QX_UNIT_TESTS ${name})
  endif()
  # One label at most: gtest_discover_tests would split a list into further properties.
  set(properties LABELS "${ARG_LABELS}" ENVIRONMENT "QX_NLS_DIR=${QX_NLS_DIR}")
  if(ARG_XVFB OR "gui" IN_LIST ARG_LABELS)
    list(APPEND properties ${QX_XVFB_TEST_PROPERTIES})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

# qx_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only with QX_FUZZ=ON under clang. scripts/test.sh runs every
# fuzz_* executable for a bounded time, seeded from <dir>/fuzz/corpus/<name> (or <dir>/corpus/<name>) when present.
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
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT EXISTS ${corpus})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY QX_FUZZERS "${name}|${corpus}")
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

# qx_add_db_gtest(<name> SOURCES <files...> LIBS <targets...> [POSTGRES_ONLY <patterns...>])
# A GoogleTest executable whose cases run on every database backend. Cases whose full name
# holds "PostgreSQL" need the private PostgreSQL server (CTest fixture qx_pg, label pg) and
# find it through QX_TEST_PG_CONNINFO_FILE; the others are unit tests. Link dbkit_testing and
# name the instances with dbkit::testing::backend_name. POSTGRES_ONLY names (gtest patterns)
# cases whose other instances have nothing to test: those are not registered, rather than
# reported skipped on every run.
function(qx_add_db_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;POSTGRES_ONLY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_property(GLOBAL APPEND PROPERTY QX_UNIT_TESTS ${name})
  set(unit_filter "-*PostgreSQL*")
  foreach(pattern ${ARG_POSTGRES_ONLY})
    string(APPEND unit_filter ":${pattern}")
  endforeach()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    TEST_FILTER "${unit_filter}"
    PROPERTIES LABELS unit
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    TEST_FILTER "*PostgreSQL*"
    PROPERTIES LABELS pg FIXTURES_REQUIRED qx_pg
               ENVIRONMENT "QX_TEST_PG_CONNINFO_FILE=${CMAKE_BINARY_DIR}/pg-test/conninfo"
    DISCOVERY_TIMEOUT 60)
endfunction()
